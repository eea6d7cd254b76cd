#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCUResult.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

class WorkspaceStore;
class WorkspaceRestorer;
// The restore progress overlay's controller; defined by the overlay, only held here.
class WorkspaceRestoreWindowController;

// The windows the workspace controller opens but does not own: the restore progress overlay, the
// create-workspace panel, the stash panels and the Manage Workspaces window. Each registers its hooks here
// once, at start-up; a hook nobody registered does nothing, so the controller works (and is tested) without
// any of them. Registering again replaces the hooks of that slot; registering empty hooks clears it. Main
// thread.
struct WorkspaceRestoreOverlayHooks {
    // Makes the overlay's controller over a store's restorer; the workspace controller keeps it.
    std::function<std::shared_ptr<WorkspaceRestoreWindowController>(std::shared_ptr<WorkspaceRestorer>)>
        makeRestoreWindowController;
};

struct WorkspaceCreatePanelHooks {
    // Opens the create-workspace panel for the store; `completion` is called once when the panel ends.
    std::function<void(std::shared_ptr<WorkspaceStore>, std::function<void(WorkspaceCUResult)> completion)>
        present;
    // Closes an open panel with its exit animation; nothing when none is open.
    std::function<void()> close;
};

struct WorkspaceStashConfirmationHooks {
    // Shows the stash confirmation panel for the store (one process-wide panel, reused or replaced).
    std::function<void(std::shared_ptr<WorkspaceStore>)> show;
    // Closes the panel when there is one.
    std::function<void()> close;
};

struct WorkspaceStashNoteEditorHooks {
    // Shows the note editor for the store's stash.
    std::function<void(std::shared_ptr<WorkspaceStore>)> show;
    std::function<void()> close;
};

struct WorkspaceManageLauncherHooks {
    // Opens (or brings forward) the Manage Workspaces window on the profile, or its default page for none.
    std::function<void(std::optional<Foundation::UUID> profileID)> showProfile;
    // Deletes the profile after the user confirmed (the open window asks, else `confirmDeleteWorkspace`).
    std::function<void(std::shared_ptr<WorkspaceStore>, Foundation::UUID profileID)> deleteProfile;
    // Opens the Manage Workspaces window on the store's stashed workspace.
    std::function<void(std::shared_ptr<WorkspaceStore>)> showStash;
};

class WorkspaceUIHooks {
public:
    static void setRestoreOverlayHooks(WorkspaceRestoreOverlayHooks hooks);
    static void setCreatePanelHooks(WorkspaceCreatePanelHooks hooks);
    static void setStashConfirmationHooks(WorkspaceStashConfirmationHooks hooks);
    static void setStashNoteEditorHooks(WorkspaceStashNoteEditorHooks hooks);
    static void setManageLauncherHooks(WorkspaceManageLauncherHooks hooks);
    // Clears every slot (tests).
    static void resetAll();

    // MARK: Calls; each does nothing (null) when its hook is not registered

    static std::shared_ptr<WorkspaceRestoreWindowController>
    makeRestoreWindowController(std::shared_ptr<WorkspaceRestorer> restorer);
    static void presentCreateWorkspacePanel(std::shared_ptr<WorkspaceStore> store,
                                            std::function<void(WorkspaceCUResult)> completion);
    static void closeCreateWorkspacePanel();
    static void showStashConfirmation(std::shared_ptr<WorkspaceStore> store);
    static void closeStashConfirmation();
    static void showStashNoteEditor(std::shared_ptr<WorkspaceStore> store);
    static void closeStashNoteEditor();
    static void showProfile(std::optional<Foundation::UUID> profileID);
    static void deleteProfile(std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID);
    static void showStash(std::shared_ptr<WorkspaceStore> store);
};

} // namespace Workspace
