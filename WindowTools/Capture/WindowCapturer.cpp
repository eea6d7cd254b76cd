/*
 * Produces a size-limited bitmap of a window by trying sources in turn and falling back to the
 * next when one gives nothing. The public calls hop onto the capturer's serial executor and hand
 * over to private coroutines that assume they already run there. A capture first finds the
 * window's frame and screen, then repeats single attempts until the proportions fit, and fits the
 * result to the limit at the end. Errors from the screenshot service are logged and answered with
 * the window-list image, while cancellation is checked between steps and turns the final result
 * into no image.
 */
#include "WindowTools/Capture/WindowCapturer.hpp"

#include "CoreSupport/Images/CGImage+Rescaled.hpp"
#include "CoreSupport/Images/CGSize+AspectFit.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "WindowTools/Capture/SCShareableContentManager.hpp"
#include "WindowTools/Capture/WindowCapture.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/Support/ScreenCaptureAccess.hpp"
#include "accessibility-element/AXElementAccess.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {

// Errors caught in singleCapture are logged under this name, whichever public call started the
// capture.
constexpr const char* cleanWindowFunction = "SCCaptureCleanWindow(screen:axFrame:windowId:limitSize:)";

// A NaN side fails the comparison as well, so it counts as unusable.
bool isUsable(CGSize fit) { return fit.width > 0 && fit.height > 0; }

// A number as the log lines print sizes: whole values with one decimal ("400.0").
std::string number(double value) {
    // Large enough that the conversion result needs no error check: a whole value below 1e16 takes
    // at most 19 characters, with sign, 16 digits, point and one decimal, and the shortest form
    // used further down is of similar length.
    char buffer[64];
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 1e16) {
        auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        return std::string(buffer, written.ptr);
    }
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::string sizeDescription(CGSize size) { return "(" + number(size.width) + ", " + number(size.height) + ")"; }

void logCaptureError(const std::exception& error, int line) {
    Logger::errorAt(Logger::items(error), " ", CoreSupport::LogSite{__FILE__, cleanWindowFunction, line});
}

// The frame's whole points times the screen's whole scale; nothing when a factor is not finite, does not fit a
// signed 64-bit integer, or the product overflows one.
std::optional<CGSize> pixelSize(CGRect frame, double backingScaleFactor) {
    // The lower bound is allowed and the upper one is not, because -2^63 fits a signed 64-bit
    // integer and 2^63 does not.
    auto whole = [](double value) -> std::optional<double> {
        if (!std::isfinite(value) || value >= 0x1p63 || value < -0x1p63) {
            return std::nullopt;
        }
        return std::trunc(value);
    };
    auto width = whole(frame.size.width);
    auto height = whole(frame.size.height);
    auto scale = whole(backingScaleFactor);
    if (!width || !height || !scale) {
        return std::nullopt;
    }
    // The fractions are dropped before multiplying: a frame of 800.5 by 600.9 points at scale 2
    // gives 1600 by 1200 pixels, not 1601 by 1201.
    double pixelWidth = *width * *scale;
    double pixelHeight = *height * *scale;
    // Two factors in range can still have a product out of range, so the same test runs again,
    // here only for its verdict.
    if (!whole(pixelWidth) || !whole(pixelHeight)) {
        return std::nullopt;
    }
    return CGSize{pixelWidth, pixelHeight};
}

} // namespace

// The constructor is private, which rules out make_shared. Ownership by a shared_ptr is required,
// since the public calls use shared_from_this.
std::shared_ptr<WindowCapturer> WindowCapturer::make() {
    return std::shared_ptr<WindowCapturer>(new WindowCapturer());
}

// MARK: - Calls from outside

Concurrency::Task<CGImageRef> WindowCapturer::captureWindowImage(AXUIElementRef element, CGWindowID windowId,
                                                                 CGSize limitSize, bool fallbackToAppIcon) {
    // Held in the coroutine's frame, this keeps the capturer and its executor alive until the work
    // ends, even if the caller lets go of its own reference.
    auto self = shared_from_this();
    auto capture = Concurrency::runOn(
        self->executor_, self->captureWindowImageIsolated(std::move(element), windowId, limitSize, fallbackToAppIcon));
    co_return co_await std::move(capture);
}

Concurrency::Task<CGImageRef> WindowCapturer::SCCaptureCleanWindow(std::shared_ptr<NSScreen> screen, CGRect axFrame,
                                                                   CGWindowID windowId, CGSize limitSize) {
    auto self = shared_from_this();
    auto capture =
        Concurrency::runOn(self->executor_, self->cleanWindowIsolated(std::move(screen), axFrame, windowId, limitSize));
    co_return co_await std::move(capture);
}

Concurrency::Task<CGImageRef> WindowCapturer::preparedImage(CGImageRef image, CGSize limitSize) {
    auto self = shared_from_this();
    // The lambda captures nothing and takes what it needs as parameters: a coroutine copies its
    // parameters into its own frame, while captures stay in the closure object. It also wraps the
    // synchronous call in a task that the executor can run.
    auto prepare = [](std::shared_ptr<WindowCapturer> capturer, CGImageRef image,
                      CGSize limitSize) -> Concurrency::Task<CGImageRef> {
        co_return capturer->prepared(image, limitSize);
    };
    auto preparing = Concurrency::runOn(self->executor_, prepare(self, std::move(image), limitSize));
    co_return co_await std::move(preparing);
}

Concurrency::Task<std::shared_ptr<NSImage>> WindowCapturer::appIcon(std::shared_ptr<NSRunningApplication> application,
                                                                    double size) {
    auto self = shared_from_this();
    auto lookUp = [](std::shared_ptr<NSRunningApplication> application,
                     double size) -> Concurrency::Task<std::shared_ptr<NSImage>> {
        co_return application ? iconOf(*application, size) : nullptr;
    };
    auto looking = Concurrency::runOn(self->executor_, lookUp(std::move(application), size));
    co_return co_await std::move(looking);
}

// MARK: - On the executor

Concurrency::Task<CGImageRef> WindowCapturer::captureWindowImageIsolated(AXUIElementRef element, CGWindowID windowId,
                                                                         CGSize limitSize, bool fallbackToAppIcon) {
    // The task may have been cancelled while it waited for its turn on the executor.
    if (Concurrency::isCancelled()) {
        co_return nullptr;
    }
    if (!hasScreenCaptureAccess()) {
        if (!fallbackToAppIcon) {
            co_return nullptr;
        }
        auto pid = AccessibilityElement::pid(element);
        auto application = pid ? cachedRunningApplication(*pid) : nullptr;
        if (!application) {
            co_return nullptr;
        }
        // The longer side of the limit is asked for, so a limit of 400 by 300 requests a 400 by
        // 400 icon. The fallback icon ignores the request, which is why the fit below uses the
        // size the icon reports.
        auto icon = iconOf(*application, std::max(limitSize.width, limitSize.height));
        if (!icon) {
            co_return nullptr;
        }
        auto fit = CoreSupport::aspectFitWithinSource(limitSize, icon->size());
        if (!isUsable(fit)) {
            co_return nullptr;
        }
        // The rectangle is only a proposal, and AppKit may answer with a bitmap of other pixel
        // dimensions, so the result still goes through prepared.
        NSRect proposed{CGPointZero, fit};
        auto image = icon->CGImageForProposedRect(&proposed, nullptr, {});
        if (!image) {
            co_return nullptr;
        }
        co_return prepared(image, limitSize);
    }

    std::optional<std::uint64_t> spaceID;
    std::vector<DisplaySpaces> displays;
    if (NSScreen::screensHaveSeparateSpaces()) {
        // The qualification is needed because the local variable of the same name hides the
        // function.
        spaceID = WindowTools::spaceID(element);
        try {
            // A table that cannot be decoded does not end the capture: the lookup below goes on
            // with the space ID and an empty list.
            displays = decodeManagedDisplaySpaces();
        } catch (const std::exception&) {
            displays.clear();
        }
    }
    auto located = frameRelativeToScreen(element, spaceID, displays);
    if (!located) {
        co_return nullptr;
    }
    if (Concurrency::isCancelled()) {
        co_return nullptr;
    }
    if (AccessibilityElement::isFullScreen(element) == true) {
        // A full-screen window is captured as the window server draws it, once, without the proportion check.
        auto image = WindowCapture::windowListImage(windowId);
        co_return image ? prepared(image, limitSize) : nullptr;
    }
    // The located pair holds the frame first and the screen second, the reverse of the parameters
    // here. Already on the executor, the capture is awaited directly instead of through
    // SCCaptureCleanWindow, which would queue it again.
    auto capture = cleanWindowIsolated(located->second, located->first, windowId, limitSize);
    co_return co_await std::move(capture);
}

Concurrency::Task<CGImageRef> WindowCapturer::cleanWindowIsolated(std::shared_ptr<NSScreen> screen, CGRect axFrame,
                                                                  CGWindowID windowId, CGSize limitSize) {
    auto self = shared_from_this();
    // The retry loop calls this once per attempt, and each call starts a new task. The frame is
    // captured by value, so every attempt is judged against the frame known at the start.
    WindowCapture::CaptureOperation single = [self, screen, axFrame, windowId, limitSize] {
        return self->singleCapture(screen, axFrame, windowId, limitSize);
    };
    auto capturing = WindowCapture::captureWithAspectRetry(axFrame, std::move(single));
    auto image = co_await std::move(capturing);
    if (!image) {
        co_return nullptr;
    }
    co_return prepared(image, limitSize);
}

Concurrency::Task<CGImageRef> WindowCapturer::singleCapture(std::shared_ptr<NSScreen> screen, CGRect axFrame,
                                                            CGWindowID windowId, CGSize limitSize) {
    // The image returned here does not reach the caller: prepared sees the cancellation and gives
    // nothing.
    if (Concurrency::isCancelled()) {
        co_return WindowCapture::windowListImage(windowId);
    }
    // A kept filter is taken here; only a fetch goes through the manager's own call on the global executor (two
    // thread hops that cost a capture more than its bookkeeping).
    std::shared_ptr<SCContentFilter> filter;
    if (auto kept = SCShareableContentManager::shared()->cachedContentFilter(windowId)) {
        filter = *kept;
    } else {
        try {
            auto lookup = Concurrency::runOn(Concurrency::GlobalExecutor::shared(),
                                             SCShareableContentManager::shared()->contentFilter(windowId));
            filter = co_await std::move(lookup);
        } catch (const std::exception& error) {
            logCaptureError(error, __LINE__);
            co_return WindowCapture::windowListImage(windowId);
        }
    }
    // A missing filter without an error is an ordinary outcome, for instance when the window is
    // not listed, so nothing is logged.
    if (!filter) {
        co_return WindowCapture::windowListImage(windowId);
    }
    // Without a screen there is no scale to turn points into pixels; the size stays zero and the
    // check below chooses the window-list image.
    auto pixels = screen ? pixelSize(axFrame, screen->backingScaleFactor()) : std::nullopt;
    auto fit = pixels ? CoreSupport::aspectFitWithinSource(limitSize, *pixels) : CGSizeZero;
    if (!isUsable(fit) || Concurrency::isCancelled()) {
        co_return WindowCapture::windowListImage(windowId);
    }
    CGImageRef image;
    try {
        // Asked for from here: the request only starts the machine's work, and the capture waits on this
        // executor anyway, so a stop on the global one would only add two thread hops.
        auto shot = WindowCapture::screenshot(filter, fit.width, fit.height);
        image = co_await std::move(shot);
    } catch (const std::exception& error) {
        logCaptureError(error, __LINE__);
        co_return WindowCapture::windowListImage(windowId);
    }
    // No image and no error means that the screenshot was not attempted, as after a cancellation.
    co_return image ? image : WindowCapture::windowListImage(windowId);
}

// Runs on images from each source, since a window-list image comes at its own resolution and not
// at the requested size. The fit is computed from the image's real pixels.
CGImageRef WindowCapturer::prepared(const CGImageRef& image, CGSize limitSize) const {
    if (Concurrency::isCancelled() || !image) {
        return nullptr;
    }
    CGSize source{static_cast<double>(image->width()), static_cast<double>(image->height())};
    auto fit = CoreSupport::aspectFitWithinSource(limitSize, source);
    if (!isUsable(fit)) {
        return nullptr;
    }
    if (auto rescaled = CoreSupport::rescaled(image, fit.width, fit.height)) {
        // Cancellation is asked about again because it may have come during the rescaling.
        return Concurrency::isCancelled() ? nullptr : rescaled;
    }
    Logger::warningAt(Logger::items("Window capture image preparation failed; using raw image", "sourceSize:",
                                    sizeDescription(source), "targetSize:", sizeDescription(fit),
                                    "bitsPerComponent:", image->bitsPerComponent(), "bitsPerPixel:",
                                    image->bitsPerPixel()),
                      " ", CoreSupport::LogSite{__FILE__, "preparedImage(_:limitSize:)", __LINE__});
    return Concurrency::isCancelled() ? nullptr : image;
}

std::shared_ptr<NSImage> WindowCapturer::iconOf(const NSRunningApplication& application, double size) {
    auto bundleURL = application.bundleURL();
    if (!bundleURL) {
        return application.icon();
    }
    // The size is set on a copy, so the image the workspace handed out keeps its own. When the
    // bundle path or the copy is missing, the application's icon is returned at whatever size it
    // has.
    auto icon = NSWorkspace::sharedWorkspace().iconForFile(bundleURL->path());
    auto copy = icon ? icon->copy() : nullptr;
    if (!copy) {
        return application.icon();
    }
    copy->setSize(NSSize{size, size});
    return copy;
}

} // namespace WindowTools
