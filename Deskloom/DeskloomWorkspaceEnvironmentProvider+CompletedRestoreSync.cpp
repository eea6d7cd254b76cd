/*
 * Commits a desktop's layout through the Vantrel client during a restore session, and after a
 * restore brings the client's layouts into line with the result. didFinishRestore lets through
 * only results that restored something and turns a failed sync into a warning.
 * syncCompletedRestore opens a session, sends the windows, layout and floating states of the
 * desktops that changed, in that order, and has the session ended on success and failure alike.
 * Each of these coroutines holds the provider itself while it waits.
 */
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"
#include "VantrelIPC/Support/LogTexts.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"

#include <algorithm>

namespace Deskloom {

using Concurrency::Task;
using VantrelIPC::VantrelIPCError;
using VantrelIPC::LogTexts::errorText;
using Workspace::AXLiveWindowSnapshot;
using Workspace::WorkspaceRestoreResultStatus;

// MARK: - Committing a desktop

Task<void> DeskloomWorkspaceEnvironmentProvider::commitWindowLayout(std::string targetSpaceUUID) {
    auto self = shared_from_this();
    if (!remoteRestoreSessionID()) {
        co_return;
    }
    auto target = requireTarget(targetSpaceUUID, "commitLayout");
    // If this throws, the erase below is not reached and the captured windows stay in
    // layoutState_.
    co_await performOptionalLayoutRequest(client_->commitLayout(std::move(target)));
    // Only this desktop's captured windows are spent. Other desktops, on other displays or still to come on this
    // one, read their logical frames and filled sizes from the same capture.
    std::erase_if(layoutState_.windows, [&targetSpaceUUID](const VantrelIPC::VantrelWindowLayoutState& window) {
        return window.spaceUUID == targetSpaceUUID;
    });
}

// MARK: - After a restore

Task<void> DeskloomWorkspaceEnvironmentProvider::didFinishRestore(Workspace::WorkspaceRestoreOutcome outcome,
                                                                  std::vector<AXLiveWindowSnapshot> windows) {
    auto self = shared_from_this();
    const auto* result = outcome.result();
    // An outcome without a result, without a restored window, or with a status other than these
    // two leaves nothing to sync.
    if (result == nullptr || result->restoredWindowIDs.empty() ||
        (result->status != WorkspaceRestoreResultStatus::completed &&
         result->status != WorkspaceRestoreResultStatus::partiallyCompleted)) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // result points into outcome, which lives in this coroutine's frame, so the reference
        // stays good for the whole awaited call.
        co_await syncCompletedRestore(*result, std::move(windows));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Not passed on: the windows are already restored, and a failed sync does not turn that
        // into a failed restore.
        CoreSupport::Logger::warning("Vantrel completed restore sync failed", errorText(failure));
    }
}

namespace {

// Minimised, full-screen and hidden windows have no place in a desktop's layout.
bool takesPartInCompletedLayout(const AXLiveWindowSnapshot& window) {
    return !window.snapshot.isMinimized && !window.snapshot.isFullScreen && !window.snapshot.appHidden;
}

} // namespace

Task<void> DeskloomWorkspaceEnvironmentProvider::syncCompletedRestore(const Workspace::WorkspaceRestoreResult& result,
                                                                      std::vector<AXLiveWindowSnapshot> windows) {
    auto self = shared_from_this();
    std::vector<const Workspace::WorkspaceRestoreDesktopResult*> desktops;
    for (const auto& desktop : result.desktops) {
        // Of three desktops, one skipped as unchanged and one without a target space, only the
        // third is sent. The pointers lead into result, which the caller keeps until this ends.
        if (!desktop.didSkipUnchangedLayout && desktop.targetSpaceUUID) {
            desktops.push_back(&desktop);
        }
    }
    if (desktops.empty()) {
        co_return;
    }

    // A session of the sync's own: the restore's session, if any is still open, is not touched.
    const Foundation::UUID sessionID;
    // A copy of its own for the closing task below, which can outlive this call.
    const auto client = client_;
    // Outside the try: when the session cannot be opened, no end is sent for it.
    co_await client->beginLayoutRestore(sessionID);

    std::exception_ptr failure;
    try {
        for (const auto* desktop : desktops) {
            const std::string& spaceUUID = *desktop->targetSpaceUUID;
            CoreSupport::Logger::debug("Vantrel completed restore desktop sync started", "sessionID:",
                                       sessionID.uuidString(), "desktopID:", desktop->desktopID.uuidString(),
                                       "spaceUUID:", spaceUUID, "display:", desktop->displayIdentifier);
            const VantrelIPC::VantrelRestoreTarget target{sessionID, spaceUUID, desktop->displayIdentifier};
            // A desktop that is not ready is passed over and the rest go on, unlike a missing
            // identity below, which ends the whole sync.
            if (!co_await client->isLayoutReady(target)) {
                CoreSupport::Logger::debug("Vantrel completed restore desktop sync skipped", "sessionID:",
                                           sessionID.uuidString(), "desktopID:", desktop->desktopID.uuidString(),
                                           "spaceUUID:", spaceUUID, "reason:", "layout not ready");
                continue;
            }

            std::set<CGWindowID> onDesktop;
            for (const auto& window : windows) {
                if (window.spaceUUID == spaceUUID && takesPartInCompletedLayout(window)) {
                    onDesktop.insert(window.windowID);
                }
            }
            VantrelIPC::VantrelLayoutRestore layout;
            layout.target = target;
            layout.layoutSnapshot = desktop->layoutSnapshot;
            layout.preservesWindowFrames = true;
            layout.requiresWindowCountChange = result.requiresTargetSpaceWindowCountChange;
            VantrelIPC::VantrelFloatingRestore floating;
            floating.target = target;
            std::vector<CGWindowID> windowIDs;
            for (const auto& plan : result.plans) {
                // A window must qualify both by its live snapshot and by its plan. With plans for
                // 11, 12 and 13, where 12 is minimised and 13 is on another space, only 11 is
                // sent.
                if (onDesktop.count(plan.liveWindowID) == 0 || plan.isMinimized || plan.isFullScreen ||
                    plan.appHidden) {
                    continue;
                }
                auto restore = restoreWindow(plan, windows);
                if (!restore) {
                    auto facts = missingWindowFacts(plan, windows);
                    CoreSupport::Logger::warning(
                        "Vantrel completed restore identity missing", "sessionID:", sessionID.uuidString(),
                        "snapshotID:", plan.snapshotUUID.uuidString(), "windowID:", plan.liveWindowID, "spaceUUID:",
                        spaceUUID, "display:", desktop->displayIdentifier, "actualPID:", facts.pid,
                        "actualLaunchDate:", facts.launchDate);
                    // Thrown before any of this desktop's windows are sent, so it is not half
                    // applied; desktops already done keep what they were given.
                    throw VantrelIPCError::windowIdentityChanged();
                }
                // Copied before the move below empties restore. Both lists thus name the same
                // windows in the same order.
                floating.windows.push_back(restore->identity);
                // Claims give a window one plan; were there two, the later flag is sent.
                floating.statesByWindowID[plan.liveWindowID] = plan.isFloating;
                windowIDs.push_back(plan.liveWindowID);
                layout.windows.push_back(std::move(*restore));
            }

            // Sent one after the other, each awaited: windows, then layout, then floating states.
            // This happens even when no plan passed, with empty lists. A failure in one leaves the
            // later ones unsent.
            co_await client->acceptLayoutWindows(target, floating.windows);
            co_await client->applyLayout(std::move(layout));
            co_await client->applyFloatingStates(std::move(floating));
            CoreSupport::Logger::debug("Vantrel completed restore desktop sync completed", "sessionID:",
                                       sessionID.uuidString(), "desktopID:", desktop->desktopID.uuidString(),
                                       "spaceUUID:", spaceUUID, "windowIDs:", Workspace::RestoreLogText::text(windowIDs));
        }
    } catch (...) {
        // Kept until the session's end has been set going, then thrown on to didFinishRestore.
        failure = std::current_exception();
    }

    // Ended in a task of its own: not awaited, and not stopped by a cancellation of this one.
    Concurrency::spawn(Concurrency::MainActor::shared(), [client, sessionID]() -> Task<void> {
        std::exception_ptr cleanupFailure;
        try {
            co_await client->endLayoutRestore(sessionID);
        } catch (...) {
            cleanupFailure = std::current_exception();
        }
        if (cleanupFailure) {
            // A failed end is only logged, as nobody waits for this task.
            CoreSupport::Logger::warning("Vantrel completed restore sync cleanup failed", "sessionID:",
                                         sessionID.uuidString(), "error:", errorText(cleanupFailure));
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace Deskloom
