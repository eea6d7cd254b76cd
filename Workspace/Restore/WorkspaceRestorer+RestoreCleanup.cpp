/*
 * Minimizes the windows on a desktop's cleanup list, then marks the desktop as cleaned. The
 * windows run as concurrent child tasks of one group, and the display topology is validated once
 * for the desktop and again for each window. A window that no longer qualifies is skipped without
 * a trace, and one that refuses to minimize becomes a warning. Only a thrown error, cancellation
 * included, ends the pass early.
 */
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

namespace Workspace {

using RestoreLogText::text;

Concurrency::Task<void> WorkspaceRestorer::cleanRestoreDesktop(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                               std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                               std::shared_ptr<WorkspaceRestoreSession> session) {
    Concurrency::checkCancellation();
    auto validating = validateRestoreTopology(display);
    co_await std::move(validating);

    // The first failing window cancels the others; the group waits for them before rethrowing.
    auto self = shared_from_this();
    // The group works on a copy, so its loop does not depend on the desktop task keeping the list
    // unchanged.
    auto windows = desktop->cleanupWindows;
    auto minimizing = Concurrency::withThrowingTaskGroup<void>(
        [self, windows, desktop, display, session](Concurrency::TaskGroup<void>& group) -> Concurrency::Task<void> {
            for (const auto& window : windows) {
                group.addTask([self, window, desktop, display, session]() -> Concurrency::Task<void> {
                    auto minimizingOne = self->minimizeRestoreWindow(window, desktop, display, session);
                    co_await std::move(minimizingOne);
                });
            }
            auto all = group.waitForAll();
            co_await std::move(all);
        });
    co_await std::move(minimizing);
    Concurrency::checkCancellation();
    // Reached only when no child task threw. Skipped windows and failed minimizes still lead here,
    // so the flag means that the pass finished, not that the desktop is empty.
    desktop->didClean = true;
}

Concurrency::Task<void> WorkspaceRestorer::minimizeRestoreWindow(AXLiveWindowSnapshot window,
                                                                 std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                 std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                                 std::shared_ptr<WorkspaceRestoreSession> session) {
    Concurrency::checkCancellation();
    auto validating = validateRestoreTopology(display);
    co_await std::move(validating);

    auto reading = runtime_->liveWindowSnapshot(window.windowID);
    auto live = co_await std::move(reading);
    if (!live) {
        co_return;
    }
    // Window numbers are reused: only the planned window's own process launch counts.
    if (live->snapshot.appInfo.pid != window.snapshot.appInfo.pid ||
        live->processLaunchDate != window.processLaunchDate) {
        co_return;
    }
    if (!desktop->resolution) {
        co_return;
    }
    // Testing the claim first saves the membership read for windows the restore already uses.
    if (session->windowClaims.holds(window.windowID)) {
        co_return;
    }
    // Copied before the next suspension, so the read and the log line name the same space.
    auto targetSpaceUUID = desktop->resolution->targetSpaceUUID;
    auto membership = WorkspaceWindowServer::read(
        "restore window space membership", [runtime = runtime_, targetSpaceUUID, windowID = window.windowID] {
            return runtime->isWindowOnlyInSpace(targetSpaceUUID, windowID);
        });
    auto onlyInSpace = co_await std::move(membership);
    // Only a definite false skips the window. Without an answer the optional is empty, which
    // differs from false, so the window is minimized just as for true.
    if (onlyInSpace == std::optional(false)) {
        co_return;
    }
    Concurrency::checkCancellation();
    // Other windows and displays ran while the read was pending; a window claimed meanwhile stays.
    if (session->windowClaims.holds(window.windowID)) {
        co_return;
    }
    CoreSupport::Logger::debug("Workspace restore minimize requested", "restoreID:", text(currentRestoreID()),
                               "desktopID:", text(desktop->target.id), "targetSpaceUUID:", targetSpaceUUID,
                               "window:", restoreLogDescription(*live));
    auto request = runtime_->minimizeWindow(*live);
    bool minimized = co_await std::move(request);
    Concurrency::checkCancellation();
    // A refusal is recorded on the desktop instead of thrown, because an exception here would
    // cancel the sibling windows.
    if (!minimized) {
        recordRestoreWindowWarning(
            WorkspaceRestoreError(WorkspaceRestoreError::MinimizeFailed{window.windowID, live->snapshot.appName()}),
            window.snapshot.uuid, *desktop, *session);
    }
}

} // namespace Workspace
