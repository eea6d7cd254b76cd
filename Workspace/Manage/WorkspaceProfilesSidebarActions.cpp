/*
 * Carries out the sidebar's commands by passing them to the view model, its store's controller or
 * the create panel. Each command first locks the weak model pointer and does nothing when the
 * model is gone. Saving and clearing the stash are spawned on the main actor, where the static
 * bodies await the controller and then bring the model's selection in line with the result.
 * Deletion goes through a free function that also reports a refusal.
 */
#include "Workspace/Manage/WorkspaceProfilesSidebarActions.hpp"

#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSSound.hpp"
#include "Platform/Concurrency/MainActor.hpp"

namespace Workspace {

WorkspaceProfilesSidebarActions::WorkspaceProfilesSidebarActions(std::weak_ptr<WorkspaceProfilesViewModel> model)
    : model_(std::move(model)) {}

Concurrency::Task<void> WorkspaceProfilesSidebarActions::selectStash() {
    if (auto model = model_.lock()) {
        co_await model->requestSelectStash();
    }
}

void WorkspaceProfilesSidebarActions::resumeStash() {
    auto model = model_.lock();
    if (auto controller = model ? model->store()->controller() : nullptr) {
        controller->resumeStash();
    }
}

void WorkspaceProfilesSidebarActions::saveStashAsWorkspace() {
    // The task captures a copy of the weak pointer rather than this object, so it can go on
    // waiting after the object is destroyed.
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [weak = model_]() -> Concurrency::Task<void> { co_await saveStashAsWorkspace(weak); });
}

Concurrency::Task<void> WorkspaceProfilesSidebarActions::saveStashAsWorkspace(std::weak_ptr<WorkspaceProfilesViewModel> weak) {
    auto model = weak.lock();
    auto controller = model ? model->store()->controller() : nullptr;
    if (!controller) {
        co_return;
    }
    // The strong reference is dropped before suspending, so a long wait does not keep the model
    // alive. It is locked again afterwards, because the model may have gone in the meantime.
    model.reset();
    auto saving = controller->saveStashAsWorkspace(false);
    auto saved = co_await std::move(saving);
    model = weak.lock();
    // A save that yields no profile leaves the selection as it was.
    if (!saved || !model) {
        co_return;
    }
    // The stash row's own selection may still wait on the save prompt of a profile with unsaved edits: taking
    // the new profile directly would drop them unasked.
    if (model->hasUnsavedChanges()) {
        co_await model->requestSelectProfile(saved->id);
    } else {
        model->selectProfile(saved->id);
    }
}

void WorkspaceProfilesSidebarActions::clearStash() {
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [weak = model_]() -> Concurrency::Task<void> { co_await clearStash(weak); });
}

Concurrency::Task<void> WorkspaceProfilesSidebarActions::clearStash(std::weak_ptr<WorkspaceProfilesViewModel> weak) {
    auto model = weak.lock();
    auto controller = model ? model->store()->controller() : nullptr;
    if (!controller) {
        co_return;
    }
    model.reset();
    auto clearing = controller->clearStash();
    bool cleared = co_await std::move(clearing);
    model = weak.lock();
    if (cleared && model) {
        // The stash row is deselected before the selection is reconciled, so the model no longer
        // counts it as selected by then. A clear that returns false touches neither.
        model->setStashSelected(false);
        model->reconcileSelection();
    }
}

void WorkspaceProfilesSidebarActions::createWorkspace() {
    auto model = model_.lock();
    if (!model) {
        return;
    }
    WorkspaceCUController::shared()->presentCreateWorkspacePanel(model->store(), model->cuResultHandler());
}

void WorkspaceProfilesSidebarActions::deleteWorkspace(const WorkspaceProfile& profile) {
    if (auto model = model_.lock()) {
        requestDeleteOrBeep(*model, profile.id);
    }
}

bool requestDeleteOrBeep(WorkspaceProfilesViewModel& model, const Foundation::UUID& profileID) {
    if (model.requestDelete(profileID)) {
        return true;
    }
    NSBeep();
    CoreSupport::Logger::warning("Manage Workspaces: delete of profile " + profileID.uuidString() +
                                 " refused while the window asks something else");
    return false;
}

} // namespace Workspace
