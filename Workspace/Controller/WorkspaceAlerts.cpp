#include "Workspace/Controller/WorkspaceAlerts.hpp"

#include "Platform/AppKit/NSAlert.hpp"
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

} // namespace Workspace
