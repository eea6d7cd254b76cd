#include "Workspace/Controller/WorkspaceAlerts.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Workspace {

void showWorkspaceAlert(const std::string& message) {
    auto alert = NSAlert::make();
    alert->setMessageText(message);
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->addButtonWithTitle(Foundation::localizedString("OK"));
    // Unstructured: it outlives the caller's task, and the caller's cancellation must not close it.
    Concurrency::spawn(Concurrency::MainActor::shared(), [alert]() -> Concurrency::Task<void> {
        auto answering = alert->runModal();
        co_await std::move(answering);
    });
}

Concurrency::Task<bool> confirmMergeOfflineDisplays(std::vector<std::string> displayNames) {
    std::string names;
    for (const auto& name : displayNames) {
        names += (names.empty() ? "" : ", ") + name;
    }
    NSApplication::shared().activateIgnoringOtherApps(true);
    auto alert = NSAlert::make();
    alert->setMessageText(Foundation::localizedString("Offline Display Detected"));
    alert->setInformativeText(Foundation::localizedFormat(
        "The stashed workspace includes disconnected display(s) (%@). Merge their desktops into the current main "
        "display?",
        {names}));
    alert->setAlertStyle(NSAlertStyle::informational);
    auto merge = alert->addButtonWithTitle(Foundation::localizedString("Merge to Main Display"));
    alert->addButtonWithTitle(Foundation::localizedString("Cancel"));
    auto answering = alert->runModal();
    auto response = co_await std::move(answering);
    co_return response == merge->tag();
}

} // namespace Workspace
