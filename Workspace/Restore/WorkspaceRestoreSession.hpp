#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestoreApplicationQueue.hpp"
#include "Workspace/Restore/WorkspaceRestoreDisplayTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"
#include "Workspace/Restore/WorkspaceRestoreWindowClaim.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"
#include "Workspace/Templates/WorkspaceLaunchedWindow.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

class WorkspaceStore;

// The record of one restore run, made by planning and shared by every stage of the run. Main thread only; the
// concurrent display tasks touch it between awaits.
class WorkspaceRestoreSession {
public:
    WorkspaceRestoreSession(std::shared_ptr<WorkspaceStore> store, WorkspaceProfile profile,
                            std::shared_ptr<WorkspaceRestoreProgress> progress,
                            std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays,
                            std::map<std::string, std::string> visibleSpacesBeforeRestore,
                            std::vector<CGWindowID> recentlyActivatedWindowIDs);
    WorkspaceRestoreSession(const WorkspaceRestoreSession&) = delete;
    WorkspaceRestoreSession& operator=(const WorkspaceRestoreSession&) = delete;

    // Held for the run.
    const std::shared_ptr<WorkspaceStore> store;
    const WorkspaceProfile profile;
    // The same object the run's activity publishes.
    const std::shared_ptr<WorkspaceRestoreProgress> progress;
    const std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays;
    // Display identifier to the Space key each screen showed when the run was planned.
    const std::map<std::string, std::string> visibleSpacesBeforeRestore;
    std::vector<CGWindowID> recentlyActivatedWindowIDs;
    std::optional<Foundation::UUID> focusSnapshotUUID;
    // The focus choice is a fallback, not the profile's own focus window.
    bool focusSnapshotWasDefault = false;
    std::optional<AXLiveWindowSnapshot> finalFocusWindow;
    // The displays of every display task and of the layouts of every desktop task that has one.
    const std::set<std::string> participatingDisplayIdentifiers;
    WorkspaceRestoreWindowClaims windowClaims;
    // Live windows that stand for saved windows of displays taking no part in the run (an absent display's): no
    // other saved window takes them and the clean-up leaves them. Set while the plan is built.
    std::set<CGWindowID> reservedWindowIDs;
    std::vector<AXLiveWindowSnapshot> planningWindows;
    // Set once, when the execution plan is frozen; never lowered.
    bool planFrozen = false;
    std::map<CGWindowID, AXLiveWindowSnapshot> executedWindows;
    // Once raised, later stages read reused windows again; never lowered.
    bool needsWindowStateRefresh = false;
    // The applications this run launched because none of their windows was open, by bundle identifier, with the
    // process of the launch: what the launch opened besides the window it gave is read again for their other
    // missing windows.
    std::map<std::string, WorkspaceLaunchedWindow> launchedApplications;
    // This run's own keyed exclusion; never shared with another run.
    const std::shared_ptr<WorkspaceRestoreApplicationQueue> applicationQueue;
    const std::shared_ptr<WorkspaceRestoreApplicationQueue> fullScreenQueue;
};

} // namespace Workspace
