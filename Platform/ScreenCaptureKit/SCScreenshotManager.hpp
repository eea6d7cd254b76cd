#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/ScreenCaptureKit/SCContentFilter.hpp"
#include "Platform/ScreenCaptureKit/SCStreamConfiguration.hpp"
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"

#include <functional>
#include <memory>
#include <optional>

class SCScreenshotManager {
public:
    // An image, or an error; the simulated Mac can be made to answer neither.
    using CompletionHandler = std::function<void(CGImageRef, std::optional<SCStreamError>)>;

    // Draws the filter's window as it looks when the answer is made; the completion runs later, on another thread.
    // With `scalesToFit` the window fills as much of the configured size as its proportions allow, so the image can
    // be narrower or lower than asked; without, it is drawn at its own resolution from the top-left corner. A size
    // of 0 takes the window's own size in pixels. No window, or a window that has gone: `noCaptureSource`.
    static void captureImageWithFilter(const std::shared_ptr<SCContentFilter>& filter,
                                       const std::shared_ptr<SCStreamConfiguration>& configuration,
                                       CompletionHandler completionHandler);
};
