/*
 * Asks the current simulated machine for its windows, displays and applications and rebuilds the
 * plain list it answers with as shared objects. Applications are made first, so that each window
 * can point to the object of its owner.
 */
#include "Platform/ScreenCaptureKit/SCShareableContent.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <map>

void SCShareableContent::getShareableContentExcludingDesktopWindows(bool excludeDesktopWindows,
                                                                     bool onScreenWindowsOnly,
                                                                     CompletionHandler completionHandler) {
    auto completion = [completionHandler = std::move(completionHandler)](
                          std::optional<Simulator::ShareableContentList> list,
                          std::optional<Simulator::CaptureFailure> failure) {
        // An answer with neither a list nor a failure is reported as internalError, so the caller
        // gets an error whenever it gets no content.
        if (failure || !list) {
            completionHandler(nullptr, SCStreamError(failure ? static_cast<SCStreamErrorCode>(*failure)
                                                             : SCStreamErrorCode::internalError));
            return;
        }
        // Used only to find owners by process ID; the vector keeps the machine's order. Both hold
        // the same object, so a window's owner is the very one listed under applications.
        std::map<pid_t, std::shared_ptr<SCRunningApplication>> applicationsByPID;
        std::vector<std::shared_ptr<SCRunningApplication>> applications;
        for (const auto& application : list->applications) {
            auto made = std::make_shared<SCRunningApplication>(application.pid, application.bundleIdentifier,
                                                               application.name);
            applicationsByPID.emplace(application.pid, made);
            applications.push_back(std::move(made));
        }
        std::vector<std::shared_ptr<SCWindow>> windows;
        for (const auto& window : list->windows) {
            auto owner = applicationsByPID.find(window.owner);
            windows.push_back(std::make_shared<SCWindow>(
                window.id, window.frame,
                window.title.empty() ? std::nullopt : std::optional<std::string>(window.title), window.level,
                window.onScreen, owner == applicationsByPID.end() ? nullptr : owner->second));
        }
        std::vector<std::shared_ptr<SCDisplay>> displays;
        for (const auto& display : list->displays) {
            displays.push_back(std::make_shared<SCDisplay>(display.id, display.frame));
        }
        completionHandler(std::make_shared<SCShareableContent>(std::move(windows), std::move(displays),
                                                               std::move(applications)),
                          std::nullopt);
    };
    // The answer comes through the completion, not from this call.
    Simulator::Machine::current()->requestShareableContent(excludeDesktopWindows, onScreenWindowsOnly,
                                                           std::move(completion));
}
