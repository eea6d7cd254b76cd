/*
 * Takes window images in two ways, by awaiting a ScreenCaptureKit screenshot or by asking the
 * window server directly, and repeats a capture whose proportions are off. The retry loop knows
 * nothing of how an image is made: it calls the operation it was handed, awaits the task and
 * judges the result against the expected frame. Nothing is kept between calls, so they need no
 * order among themselves.
 */
#include "WindowTools/Capture/WindowCapture.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "Platform/ScreenCaptureKit/SCScreenshotManager.hpp"
#include "Platform/ScreenCaptureKit/SCStreamConfiguration.hpp"
#include "WindowTools/Capture/CaptureCompletion.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <cmath>
#include <limits>

namespace WindowTools {

namespace {

// A configured side: truncated, and the largest signed 64-bit count for anything at or beyond it.
std::size_t configuredPixels(double value) {
    // Casting a double outside the target's range is undefined, so the bound is tested before the
    // cast: 799.6 becomes 799, and 0x1p63 or more becomes this count.
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    if (value >= 0x1p63) {
        return largest;
    }
    return static_cast<std::size_t>(std::trunc(value));
}

// Compares the plain difference of the ratios: for an 800 by 600 frame (1.333) a 1600 by 1200
// image passes and a 1000 by 600 one (1.667) does not. A zero height gives an infinity or NaN,
// which fails the test and so counts as a mismatch.
bool matchesAspectRatio(const CGImage& image, const CGRect& expectedFrame) {
    double imageRatio = static_cast<double>(image.width()) / static_cast<double>(image.height());
    double frameRatio = expectedFrame.size.width / expectedFrame.size.height;
    return std::abs(imageRatio - frameRatio) <= WindowCapture::aspectRatioTolerance;
}

} // namespace

Concurrency::Task<CGImageRef> WindowCapture::screenshot(std::shared_ptr<SCContentFilter> filter, double width,
                                                        double height) {
    if (Concurrency::isCancelled() || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) ||
        !(height > 0)) {
        co_return nullptr;
    }
    auto configuration = std::make_shared<SCStreamConfiguration>();
    configuration->setWidth(configuredPixels(width));
    configuration->setHeight(configuredPixels(height));
    configuration->setIgnoreShadowsSingleWindow(true);
    configuration->setQueueDepth(8);
    configuration->setShowsCursor(false);
    configuration->setScalesToFit(true);
    // The one caller, the window capturer, only checks and fits the image after this (or asks again), so the
    // answer is taken in passing: a pool thread's wake is a large part of a capture.
    auto body = [filter = std::move(filter), configuration](Concurrency::CheckedContinuation<CGImageRef> continuation) {
        SCScreenshotManager::captureImageWithFilter(filter, configuration,
                                                    resumingCapture(std::move(continuation), true));
    };
    auto waiting = Concurrency::withCheckedThrowingContinuation<CGImageRef>(
        std::move(body), "captureImageWithFilter:configuration:completionHandler:");
    co_return co_await std::move(waiting);
}

CGImageRef WindowCapture::windowListImage(CGWindowID windowID) {
    return CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, windowID,
                                   kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
}

CGImageRef WindowCapture::hardwareSpaceImage(std::uint64_t spaceID, CGSWindowCaptureOptions options) {
    return SkyLightUtils::captureSpace(spaceID, options | captureOption0x800);
}

CGImageRef WindowCapture::hardwareWindowImage(CGWindowID windowID, CGSWindowCaptureOptions options) {
    return SkyLightUtils::captureWindow(windowID, options | captureOption0x800 | captureOption0x80000);
}

Concurrency::Task<CGImageRef> WindowCapture::captureWithAspectRetry(CGRect expectedFrame, CaptureOperation capture) {
    CGImageRef remembered;
    for (int count = 1; count <= maximumCaptureCount; ++count) {
        auto attempt = capture();
        CGImageRef image = co_await std::move(attempt);
        if (!image) {
            if (count == maximumCaptureCount) {
                co_return remembered;
            }
            continue;
        }
        // The newer image replaces the older one: after two mismatches and an empty third capture,
        // the second image is returned.
        remembered = nullptr;
        if (matchesAspectRatio(*image, expectedFrame)) {
            co_return image;
        }
        // The pause comes before the count check, so a third mismatch waits too, and three of them
        // add 300 ms.
        try {
            auto pause = Concurrency::sleep(aspectRetryDelay);
            co_await pause;
        } catch (const Concurrency::CancellationError&) {
            // An interrupted pause counts as over.
        }
        if (count == maximumCaptureCount) {
            co_return image;
        }
        remembered = std::move(image);
    }
    // Each path of the last pass returns inside the loop, so control gets here only with a maximum
    // below one.
    co_return remembered;
}

} // namespace WindowTools
