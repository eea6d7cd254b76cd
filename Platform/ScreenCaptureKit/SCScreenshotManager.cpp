/*
 * Turns a filter and a configuration into a screenshot request to the current simulated machine,
 * and its answer into an image or a stream error for the caller.
 */
#include "Platform/ScreenCaptureKit/SCScreenshotManager.hpp"

#include "Platform/Simulator/Machine.hpp"

void SCScreenshotManager::captureImageWithFilter(const std::shared_ptr<SCContentFilter>& filter,
                                                 const std::shared_ptr<SCStreamConfiguration>& configuration,
                                                 CompletionHandler completionHandler) {
    Simulator::ScreenshotOptions options;
    // Without a configuration the request keeps the default options.
    if (configuration) {
        options.width = configuration->width();
        options.height = configuration->height();
        options.scalesToFit = configuration->scalesToFit();
    }
    // No window reaches the machine as window 0, which it does not know: the answer still comes later.
    CGWindowID window = filter && filter->window() ? filter->window()->windowID() : kCGNullWindowID;
    Simulator::Machine::current()->requestScreenshot(
        window, options,
        [completionHandler = std::move(completionHandler)](CGImageRef image,
                                                           std::optional<Simulator::CaptureFailure> failure) {
            // The failure's number becomes the error code unchanged, so both enums must keep
            // matching values.
            if (failure) {
                completionHandler(nullptr, SCStreamError(static_cast<SCStreamErrorCode>(*failure)));
                return;
            }
            // The image isn't checked: an answer with neither image nor failure reaches the caller
            // as null without an error.
            completionHandler(std::move(image), std::nullopt);
        });
}
