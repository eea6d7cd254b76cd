/*
 * Connects the stash logic to its windows by installing callbacks, so that the stasher, the UI
 * hooks and the confirmation form can reach them through plain functions. The callbacks look up
 * the shared window controllers when they run, not at registration. Registration has to happen
 * before the first stash action that should show a panel.
 */
#include "Workspace/StashViews/StashViewsRegistration.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Workspace/StashViews/StashEditNoteWindowController.hpp"
#include "Workspace/StashViews/StashReturnNoteWindowController.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

void registerStashViews() {
    WorkspaceStasher::setReturnNotePresenter(
        [](const std::string& note, Foundation::Date stashedAt, std::optional<std::string> display) {
            StashReturnNoteWindowController::shared()->show(note, stashedAt, std::move(display));
        });
    WorkspaceUIHooks::setStashConfirmationHooks(
        {[](std::shared_ptr<WorkspaceStore> store) { StashConfirmationWindowController::shared()->show(store); },
         [] { StashConfirmationWindowController::shared()->close(); }});
    WorkspaceUIHooks::setStashNoteEditorHooks(
        {[](std::shared_ptr<WorkspaceStore> store) { StashEditNoteWindowController::shared()->show(store); },
         [] { StashEditNoteWindowController::shared()->close(); }});
    // The controller asks first and shows a failure itself; the form follows the store.
    StashConfirmationView::setSaveStashAsWorkspace([](const std::shared_ptr<WorkspaceStore>& store) {
        // A missing store or a store without a controller makes the command do nothing.
        auto controller = store ? store->controller() : nullptr;
        if (!controller) {
            return;
        }
        // The save runs as a task on the main actor, and nothing here waits for its result. The
        // closure carries its own copy of controller, since the local one ends with this callback.
        Concurrency::spawn(Concurrency::MainActor::shared(), [controller]() -> Concurrency::Task<void> {
            auto saving = controller->saveStashAsWorkspace(false);
            co_await std::move(saving);
        });
    });
}

} // namespace Workspace
