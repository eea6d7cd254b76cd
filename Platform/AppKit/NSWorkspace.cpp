/*
 * Answers workspace questions by asking the current simulated machine each time, so no application
 * list or setting is cached here. Process identifiers from the machine are turned into running
 * application objects, and a process without one is dropped or reported as null. Opening an
 * application ends in a completion that the machine triggers, while opening a URL records it and
 * returns its result at once.
 */
#include "Platform/AppKit/NSWorkspace.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/OpenedURLs.hpp"

#include <algorithm>

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace workspace;
    return workspace;
}

Foundation::NotificationCenter& NSWorkspace::notificationCenter() const {
    return Foundation::NotificationCenter::workspaceCenter();
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() const {
    auto processes = Simulator::Machine::current()->processes();
    // Earliest start first. The order of processes with equal start times is unspecified.
    std::sort(processes.begin(), processes.end(),
              [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    std::vector<std::shared_ptr<NSRunningApplication>> result;
    for (const auto& process : processes) {
        if (process.isApplication) {
            // The lookup can give null for a listed process, which is then left out so callers get
            // no null entries.
            if (auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(process.pid)) {
                result.push_back(std::move(application));
            }
        }
    }
    return result;
}

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() const {
    auto pid = Simulator::Machine::current()->frontmostApplication();
    return pid ? NSRunningApplication::runningApplicationWithProcessIdentifier(*pid) : nullptr;
}

std::optional<Foundation::URL>
NSWorkspace::URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) const {
    return Simulator::Machine::current()->applicationURL(bundleIdentifier);
}

void NSWorkspace::openApplicationAtURL(const Foundation::URL& url, const NSWorkspaceOpenConfiguration& configuration,
                                       OpenCompletion completion) const {
    auto machine = Simulator::Machine::current();
    // Checked before launching, since this application yields no process identifier to build a
    // result from.
    if (machine->isMissionControlApplication(url)) {
        machine->openMissionControlApplication(
            configuration.activates, [url, completion = std::move(completion)](std::optional<std::string> failure) {
                if (!completion) {
                    return;
                }
                if (failure) {
                    completion(nullptr,
                               Foundation::CocoaError(Foundation::CocoaError::Code::executableNotLoadable, url.path()));
                } else {
                    // Success here has neither application nor error, so callers must not take a
                    // null application alone as failure.
                    completion(nullptr, std::nullopt);
                }
            });
        return;
    }
    machine->launchApplication(
        url, configuration.activates, [url, completion = std::move(completion)](std::optional<Simulator::PID> pid) {
            if (!completion) {
                return;
            }
            // No identifier and an identifier without an application object both end in the same
            // error below.
            auto application = pid ? NSRunningApplication::runningApplicationWithProcessIdentifier(*pid) : nullptr;
            if (application) {
                completion(application, std::nullopt);
            } else {
                completion(nullptr, Foundation::CocoaError(Foundation::CocoaError::Code::executableNotLoadable,
                                                           url.path()));
            }
        });
}

bool NSWorkspace::accessibilityDisplayShouldReduceTransparency() const {
    return Simulator::Machine::current()->reduceTransparency();
}

bool NSWorkspace::accessibilityDisplayShouldIncreaseContrast() const {
    return Simulator::Machine::current()->increaseContrast();
}

bool NSWorkspace::accessibilityDisplayShouldReduceMotion() const {
    return Simulator::Machine::current()->reduceMotion();
}

bool NSWorkspace::openURL(const Foundation::URL& url) const {
    using Handler = Simulator::OpenedURLs::Handler;
    auto handler = Handler::other;
    if (url.isFileURL()) {
        bool isDirectory = false;
        // A missing file returns before the recording step, so it leaves no trace among the opened
        // addresses.
        if (!Foundation::FileManager::defaultManager().fileExists(url, isDirectory)) {
            return false;
        }
        // A directory goes to the file browser and any other existing file counts as a document.
        handler = isDirectory ? Handler::fileBrowser : Handler::document;
    } else if (url.scheme() == "http" || url.scheme() == "https") {
        handler = Handler::webBrowser;
    }
    // Recorded before the settings check, so a System Settings link is kept, under the handler
    // `other`, even when the machine then answers false.
    Simulator::OpenedURLs::of(*Simulator::Machine::current()).record({url.absoluteString(), handler});
    // A System Settings link opens its pane in System Settings.
    if (url.scheme() == "x-apple.systempreferences") {
        return Simulator::Machine::current()->openSystemSettingsURL(url.absoluteString());
    }
    return true;
}
