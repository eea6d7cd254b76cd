#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <memory>

namespace WindowTools {

// Turns one live window into a bitmap no larger than a limit: a screen-capture screenshot of the window alone,
// asked for at the final size, with the window-list image as the fallback and captured again while its proportions
// do not match the window's frame; without screen-recording access, the application's icon when asked for. A
// serialised object: its operations run on its own executor one at a time and interleave only where they wait (the
// filter lookup and the screenshot run off it). None throws; a cancelled capture ends with no image.
class WindowCapturer : public std::enable_shared_from_this<WindowCapturer> {
public:
    static std::shared_ptr<WindowCapturer> make();

    // `limitSize` in pixels.
    Concurrency::Task<CGImageRef> captureWindowImage(AXUIElementRef element, CGWindowID windowId, CGSize limitSize,
                                                     bool fallbackToAppIcon);
    // `axFrame` in points, on `screen`.
    Concurrency::Task<CGImageRef> SCCaptureCleanWindow(std::shared_ptr<NSScreen> screen, CGRect axFrame,
                                                       CGWindowID windowId, CGSize limitSize);
    // The image fitted within the limit; the image unchanged (with a warning) when it cannot be rescaled.
    Concurrency::Task<CGImageRef> preparedImage(CGImageRef image, CGSize limitSize);
    // `size` in points, for both sides.
    Concurrency::Task<std::shared_ptr<NSImage>> appIcon(std::shared_ptr<NSRunningApplication> application,
                                                        double size);

private:
    WindowCapturer() = default;

    // On the executor.
    Concurrency::Task<CGImageRef> captureWindowImageIsolated(AXUIElementRef element, CGWindowID windowId,
                                                             CGSize limitSize, bool fallbackToAppIcon);
    Concurrency::Task<CGImageRef> cleanWindowIsolated(std::shared_ptr<NSScreen> screen, CGRect axFrame,
                                                      CGWindowID windowId, CGSize limitSize);
    Concurrency::Task<CGImageRef> singleCapture(std::shared_ptr<NSScreen> screen, CGRect axFrame, CGWindowID windowId,
                                                CGSize limitSize);
    CGImageRef prepared(const CGImageRef& image, CGSize limitSize) const;
    static std::shared_ptr<NSImage> iconOf(const NSRunningApplication& application, double size);

    Concurrency::SerialExecutor executor_{"WindowCapturer"};
};

} // namespace WindowTools
