#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/ScreenCaptureKit/SCContentFilter.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateTypes.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace WindowTools {

// The stateless window-image primitives and the procedure that captures again while an image's proportions do
// not match the window's frame (a window still resizing, say).
class WindowCapture {
public:
    static constexpr int maximumCaptureCount = 3;
    // Width over height of the image against width over height of the frame.
    static constexpr double aspectRatioTolerance = 0.03;
    static constexpr Concurrency::Duration aspectRetryDelay = Concurrency::milliseconds(100);

    using CaptureOperation = std::function<Concurrency::Task<CGImageRef>()>;

    WindowCapture() = delete;

    // A screenshot of the filter's content at this many pixels, without the window's shadow. Nothing when the
    // task is cancelled or a side is not a positive finite number; throws the capture service's error (a
    // completion without an image counts as one).
    static Concurrency::Task<CGImageRef> screenshot(std::shared_ptr<SCContentFilter> filter, double width,
                                                    double height);
    // The window-list image of the window alone, framing ignored, at its best resolution.
    static CGImageRef windowListImage(CGWindowID windowID);
    // The window server's own captures of a desktop and of one window; nothing when the image has no area or the
    // private function or connection is missing.
    static CGImageRef hardwareSpaceImage(std::uint64_t spaceID, CGSWindowCaptureOptions options);
    static CGImageRef hardwareWindowImage(CGWindowID windowID, CGSWindowCaptureOptions options);

    // At most three captures: an image whose proportions match the expected frame's (within the tolerance) is
    // returned at once; after a mismatch it waits 0.1 s and captures again, returning the third image anyway. An
    // empty capture is repeated at once; when the last one is empty the latest earlier image is returned. Runs on
    // the caller's executor.
    static Concurrency::Task<CGImageRef> captureWithAspectRetry(CGRect expectedFrame, CaptureOperation capture);
};

} // namespace WindowTools
