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

Concurrency::Task<bool> WorkspaceRestorer::restoreSingleApplicationMember(
    WorkspacePlannedWindowAction action, std::vector<AXLiveWindowSnapshot> existingWindows,
    bool didWaitInApplicationQueue, std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
    std::shared_ptr<WorkspaceRestoreDisplayTask> display, WorkspaceBinding binding,
    WorkspaceRestoreSpaceResolution resolution, std::shared_ptr<WorkspaceRestoreSession> session) {
    auto running = runRestoreMember(std::move(action), std::move(existingWindows), didWaitInApplicationQueue,
                                    std::move(desktop), std::move(display), std::move(binding),
                                    std::move(resolution), std::move(session));
    co_return co_await std::move(running);
}

} // namespace Workspace
