/*
 * Carries commands from the menu bar panel's views to the host's hooks, the workspace UI hooks or
 * the store's controller. A command other than quit and dismiss starts with passGate, which turns
 * the weak controller reference into a strong one and asks the host whether to go on; a null
 * answer drops the command silently. The strong reference then keeps the controller and its hooks
 * alive until the command returns. Commands that use the store fetch it after the gate and,
 * openSettings aside, stop when it is null.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarActionHandler.hpp"

#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Deskloom {

// Asking the gate can have effects in the host, such as closing the panel, so a command calls this
// once and only when it is about to act. An empty gate counts as a refusal.
std::shared_ptr<DeskloomMenuBarController> DeskloomMenuBarActionHandler::passGate() const {
    auto controller = controller_.lock();
    if (!controller) {
        return nullptr;
    }
    const auto& gate = controller->workspaceController().prepareInteraction;
    if (!gate || !gate()) {
        return nullptr;
    }
    return controller;
}

void DeskloomMenuBarActionHandler::restoreProfile(const Foundation::UUID& profileID) const {
    if (auto controller = passGate()) {
        // The host makes the task and its key; the rows learn of the restore from the restorer.
        if (const auto& restore = controller->workspaceController().restoreProfile) {
            restore(profileID);
        }
    }
}

void DeskloomMenuBarActionHandler::editProfile(const Foundation::UUID& profileID) const {
    // Only the gate's answer matters here: showProfile needs the identifier alone, not the
    // controller or its store.
    if (passGate()) {
        Workspace::WorkspaceUIHooks::showProfile(profileID);
    }
}

void DeskloomMenuBarActionHandler::deleteProfile(const Foundation::UUID& profileID) const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            Workspace::WorkspaceUIHooks::deleteProfile(store, profileID);
        }
    }
}

void DeskloomMenuBarActionHandler::resumeStash() const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            store->controller()->resumeStash();
        }
    }
}

void DeskloomMenuBarActionHandler::showStashDetails() const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            Workspace::WorkspaceUIHooks::showStash(store);
        }
    }
}

void DeskloomMenuBarActionHandler::editStashNote() const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            store->controller()->editStashNote();
        }
    }
}

void DeskloomMenuBarActionHandler::clearStash() const {
    auto controller = passGate();
    if (!controller) {
        return;
    }
    auto store = controller->store();
    if (!store) {
        return;
    }
    // The confirmation is awaited in a task of its own; the handler does not wait.
    std::weak_ptr<Workspace::WorkspaceController> weakWorkspace = store->controller();
    // The task starts with only a weak reference, so it does nothing if the workspace controller
    // is gone by then. Once locked, the controller is held in the coroutine until clearStash
    // finishes.
    Concurrency::spawn(Concurrency::MainActor::shared(), [weakWorkspace]() -> Concurrency::Task<void> {
        if (auto workspace = weakWorkspace.lock()) {
            (void)co_await workspace->clearStash();
        }
    });
}

void DeskloomMenuBarActionHandler::stashAllDesktops() const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            store->controller()->showStashConfirmation();
        }
    }
}

void DeskloomMenuBarActionHandler::newWorkspace() const {
    if (auto controller = passGate()) {
        if (auto store = controller->store()) {
            store->controller()->showCreateWorkspace();
        }
    }
}

void DeskloomMenuBarActionHandler::openSettings() const {
    auto controller = passGate();
    if (!controller) {
        return;
    }
    // A null store is treated like an empty profile list, so the command still opens a window
    // instead of stopping.
    auto store = controller->store();
    const auto& hooks = controller->workspaceController();
    // Without profiles the settings pages would stand alone: the window opens on its empty profile list.
    const auto& open = store && !store->profiles().empty() ? hooks.showPreferencePages : hooks.showManageWithoutProfile;
    if (open) {
        open();
    }
}

// Skips the gate, so quitting works even while the host refuses other commands. The host's hook
// replaces the direct termination, which runs only when the hook is empty or the controller is
// gone.
void DeskloomMenuBarActionHandler::quit() const {
    auto controller = controller_.lock();
    if (controller && controller->workspaceController().quit) {
        controller->workspaceController().quit();
        return;
    }
    NSApplicationTerminate(nullptr);
}

// Skips the gate because hiding needs no running workspace engine. The panel is null until the
// first click has built it.
void DeskloomMenuBarActionHandler::dismissPanel() const {
    if (auto controller = controller_.lock()) {
        if (auto panel = controller->panel()) {
            panel->orderOut(nullptr);
        }
    }
}

} // namespace Deskloom
