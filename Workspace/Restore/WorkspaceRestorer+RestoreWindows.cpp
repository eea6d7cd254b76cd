#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

namespace Workspace {

using RestoreLogText::text;

std::optional<std::size_t> WorkspaceRestorer::liveWindowIndex(const std::vector<AXLiveWindowSnapshot>& windows,
                                                             CGWindowID windowID) {
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (windows[index].windowID == windowID) {
            return index;
        }
    }
    return std::nullopt;
}

// MARK: - One window

// The start checks and the completion only: the window stages that place the window come in between.
Concurrency::Task<bool> WorkspaceRestorer::restoreSingleApplicationMember(
    WorkspacePlannedWindowAction action, std::vector<AXLiveWindowSnapshot> existingWindows,
    bool didWaitInApplicationQueue, std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
    std::shared_ptr<WorkspaceRestoreDisplayTask> display, WorkspaceBinding binding,
    WorkspaceRestoreSpaceResolution resolution, std::shared_ptr<WorkspaceRestoreSession> session) {
    Concurrency::checkCancellation();
    if (display->isBlocked) {
        co_return true;
    }
    const auto* existing = action.asExisting();
    auto snapshotUUID = existing ? existing->plan.snapshotUUID : action.asLaunch()->snapshot.uuid;
    session->progress->markWindowStarted(snapshotUUID, binding.id);
    std::optional<CGWindowID> plannedWindowID;
    if (auto claim = session->windowClaims.find(snapshotUUID); claim != session->windowClaims.end()) {
        plannedWindowID = claim->second.claim.windowID;
    }
    CoreSupport::Logger::debug("Workspace restore member started", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(snapshotUUID), "plannedWindowID:",
                               plannedWindowID ? std::to_string(*plannedWindowID) : std::string("nil"), "display:",
                               display->target.display.displayIdentifier, "desktopID:", text(desktop->target.id),
                               "targetSpaceUUID:", resolution.targetSpaceUUID, "waitedForAppQueue:",
                               didWaitInApplicationQueue);
    if (!existing) {
        // Opening a missing window belongs to the window stages.
        co_return false;
    }
    const auto& plan = existing->plan;
    auto index = liveWindowIndex(existingWindows, plan.liveWindowID);
    const auto& window = index ? existingWindows[*index] : existing->liveWindow;
    session->executedWindows.insert_or_assign(plan.liveWindowID, window);
    desktop->result.plans.push_back(plan);
    desktop->result.restoredWindowIDs.push_back(plan.liveWindowID);
    session->progress->updateWindowPhase(plan.snapshotUUID, binding.id, WorkspaceRestoreProgress::WindowPhase::finished);
    CoreSupport::Logger::debug("Workspace restore member completed", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(plan.snapshotUUID), "windowID:", plan.liveWindowID, "action:",
                               plan.action, "targetDisplay:", plan.targetDisplayIdentifier, "targetSpaceUUID:",
                               resolution.targetSpaceUUID);
    Concurrency::checkCancellation();
    co_return false;
}

} // namespace Workspace
