/*
 * Keeps a process-wide table of window callbacks, so the controller can open and close windows
 * without depending on their code. Setters swap a whole group of hooks under one mutex; calls copy
 * the group under that mutex, release it, and then run the hook if it is set.
 */
#include "Workspace/Controller/WorkspaceUIHooks.hpp"

#include <mutex>

namespace Workspace {

namespace {

// The mutex guards all five groups, and is held only while a group is copied or swapped.
struct RegisteredUIHooks {
    std::mutex mutex;
    WorkspaceRestoreOverlayHooks restoreOverlay;
    WorkspaceCreatePanelHooks createPanel;
    WorkspaceStashConfirmationHooks stashConfirmation;
    WorkspaceStashNoteEditorHooks stashNoteEditor;
    WorkspaceManageLauncherHooks manageLauncher;
};

RegisteredUIHooks& registeredUIHooks() {
    // Deliberately never deleted, so hooks stay reachable even from destructors that run at
    // process exit.
    static auto* hooks = new RegisteredUIHooks();
    return *hooks;
}

// A copy of one hook, taken under the lock, so that the hook runs unlocked and may register hooks itself.
template <class Hook> Hook copyOfUIHook(Hook RegisteredUIHooks::*group) {
    // The member pointer picks the group. The returned copy is complete before the lock is
    // released.
    auto& hooks = registeredUIHooks();
    std::lock_guard lock(hooks.mutex);
    return hooks.*group;
}

template <class Hooks> void replaceUIHooks(Hooks RegisteredUIHooks::*group, Hooks replacement) {
    auto& hooks = registeredUIHooks();
    // Declared outside the locked block so that it outlives the lock.
    Hooks previous;
    {
        std::lock_guard lock(hooks.mutex);
        previous = std::move(hooks.*group);
        hooks.*group = std::move(replacement);
    }
    // `previous` goes here, outside the lock: its captures may register hooks when released.
}

} // namespace

void WorkspaceUIHooks::setRestoreOverlayHooks(WorkspaceRestoreOverlayHooks hooks) {
    replaceUIHooks(&RegisteredUIHooks::restoreOverlay, std::move(hooks));
}
// A group is replaced whole: registering `present` alone also removes a `close` set earlier.
void WorkspaceUIHooks::setCreatePanelHooks(WorkspaceCreatePanelHooks hooks) {
    replaceUIHooks(&RegisteredUIHooks::createPanel, std::move(hooks));
}
void WorkspaceUIHooks::setStashConfirmationHooks(WorkspaceStashConfirmationHooks hooks) {
    replaceUIHooks(&RegisteredUIHooks::stashConfirmation, std::move(hooks));
}
void WorkspaceUIHooks::setStashNoteEditorHooks(WorkspaceStashNoteEditorHooks hooks) {
    replaceUIHooks(&RegisteredUIHooks::stashNoteEditor, std::move(hooks));
}
void WorkspaceUIHooks::setManageLauncherHooks(WorkspaceManageLauncherHooks hooks) {
    replaceUIHooks(&RegisteredUIHooks::manageLauncher, std::move(hooks));
}

// Each group is cleared under its own lock, so the reset as a whole is not one atomic step.
void WorkspaceUIHooks::resetAll() {
    setRestoreOverlayHooks({});
    setCreatePanelHooks({});
    setStashConfirmationHooks({});
    setStashNoteEditorHooks({});
    setManageLauncherHooks({});
}

std::shared_ptr<WorkspaceRestoreWindowController>
WorkspaceUIHooks::makeRestoreWindowController(std::shared_ptr<WorkspaceRestorer> restorer) {
    auto make = copyOfUIHook(&RegisteredUIHooks::restoreOverlay).makeRestoreWindowController;
    // Callers must expect null when no overlay is registered.
    return make ? make(std::move(restorer)) : nullptr;
}

void WorkspaceUIHooks::presentCreateWorkspacePanel(std::shared_ptr<WorkspaceStore> store,
                                                   std::function<void(WorkspaceCUResult)> completion) {
    // Without a hook `completion` is dropped uncalled, so a caller must not depend on it to go on.
    if (auto present = copyOfUIHook(&RegisteredUIHooks::createPanel).present) {
        present(std::move(store), std::move(completion));
    }
}

void WorkspaceUIHooks::closeCreateWorkspacePanel() {
    // `close` is a copy of its own, so a hook that replaces its group while running does not
    // destroy the function being executed.
    if (auto close = copyOfUIHook(&RegisteredUIHooks::createPanel).close) {
        close();
    }
}

void WorkspaceUIHooks::showStashConfirmation(std::shared_ptr<WorkspaceStore> store) {
    if (auto show = copyOfUIHook(&RegisteredUIHooks::stashConfirmation).show) {
        show(std::move(store));
    }
}

void WorkspaceUIHooks::closeStashConfirmation() {
    if (auto close = copyOfUIHook(&RegisteredUIHooks::stashConfirmation).close) {
        close();
    }
}

void WorkspaceUIHooks::showStashNoteEditor(std::shared_ptr<WorkspaceStore> store) {
    if (auto show = copyOfUIHook(&RegisteredUIHooks::stashNoteEditor).show) {
        show(std::move(store));
    }
}

void WorkspaceUIHooks::closeStashNoteEditor() {
    if (auto close = copyOfUIHook(&RegisteredUIHooks::stashNoteEditor).close) {
        close();
    }
}

// An empty id is passed on as it is; the hook chooses the page to show.
void WorkspaceUIHooks::showProfile(std::optional<Foundation::UUID> profileID) {
    if (auto show = copyOfUIHook(&RegisteredUIHooks::manageLauncher).showProfile) {
        show(std::move(profileID));
    }
}

void WorkspaceUIHooks::deleteProfile(std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID) {
    // Nothing is deleted or asked here; without a hook the profile simply stays.
    if (auto remove = copyOfUIHook(&RegisteredUIHooks::manageLauncher).deleteProfile) {
        remove(std::move(store), std::move(profileID));
    }
}

void WorkspaceUIHooks::showStash(std::shared_ptr<WorkspaceStore> store) {
    // Hooks of one group are tested singly, so a launcher registered with only `showProfile`
    // leaves this call without effect.
    if (auto show = copyOfUIHook(&RegisteredUIHooks::manageLauncher).showStash) {
        show(std::move(store));
    }
}

} // namespace Workspace
