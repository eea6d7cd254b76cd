/*
 * Turns the result of a restore into the layout and floating-state requests for the companion.
 * Both entry methods stop early in a standalone session, fetch the target stored earlier for the
 * desktop, and give each window an identity made of its number, pid and launch date from the live
 * snapshots. The desktop must therefore have been registered before either is called. A mismatch
 * found locally is thrown straight to the caller, while a failed request goes through
 * performOptionalLayoutRequest and may downgrade the session.
 */
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"

#include <algorithm>

namespace Deskloom {

using Concurrency::Task;
using VantrelIPC::VantrelIPCError;
using Workspace::AXLiveWindowSnapshot;
using Workspace::WorkspaceRestorePlan;
using Workspace::WorkspaceRestoreResultStatus;

namespace {

const AXLiveWindowSnapshot* firstLiveWindowNumbered(const std::vector<AXLiveWindowSnapshot>& windows,
                                                    CGWindowID windowID) {
    // If a number occurs twice, the first window wins. The returned pointer borrows from the
    // vector, so it is valid only while that vector lives unchanged.
    auto found = std::find_if(windows.begin(), windows.end(),
                              [windowID](const AXLiveWindowSnapshot& window) { return window.windowID == windowID; });
    return found == windows.end() ? nullptr : &*found;
}

} // namespace

std::optional<VantrelIPC::VantrelRestoreWindow>
DeskloomWorkspaceEnvironmentProvider::restoreWindow(const WorkspaceRestorePlan& plan,
                                                    const std::vector<AXLiveWindowSnapshot>& windows) {
    // The identity is taken from the live window and everything else from the plan. A window that
    // is absent and one without a launch date both give nullopt; missingWindowFacts tells them
    // apart for the log.
    const auto* window = firstLiveWindowNumbered(windows, plan.liveWindowID);
    if (window == nullptr || !window->processLaunchDate) {
        return std::nullopt;
    }
    VantrelIPC::VantrelRestoreWindow restore;
    restore.identity = {window->windowID, window->snapshot.pid(), *window->processLaunchDate};
    restore.snapshotUUID = plan.snapshotUUID;
    restore.targetFrame = plan.targetFrame;
    restore.isFloating = plan.isFloating;
    restore.isFilledScreen = plan.isFilledScreen;
    restore.restoresWindowState = plan.restoresWindowState;
    return restore;
}

DeskloomWorkspaceEnvironmentProvider::MissingWindowFacts
DeskloomWorkspaceEnvironmentProvider::missingWindowFacts(const WorkspaceRestorePlan& plan,
                                                         const std::vector<AXLiveWindowSnapshot>& windows) {
    // The fields keep their defaults when no live window has the number. A pid without a launch
    // date means that the window was found but its process start is unknown.
    MissingWindowFacts facts;
    if (const auto* window = firstLiveWindowNumbered(windows, plan.liveWindowID)) {
        facts.pid = window->snapshot.pid();
        if (window->processLaunchDate) {
            facts.launchDate = window->processLaunchDate->timeIntervalSinceReferenceDate;
        }
    }
    return facts;
}

VantrelIPC::VantrelRestoreWindow
DeskloomWorkspaceEnvironmentProvider::makeRestoreWindow(const WorkspaceRestorePlan& plan,
                                                        const std::vector<AXLiveWindowSnapshot>& windows,
                                                        const std::string& targetSpaceUUID) const {
    // Either a complete entry is returned or windowIdentityChanged is thrown, so an entry with a
    // partial identity never gets into a request.
    if (auto restore = restoreWindow(plan, windows)) {
        return *restore;
    }
    auto facts = missingWindowFacts(plan, windows);
    CoreSupport::Logger::warning("Vantrel restore layout identity missing", "stage:", "applyBindingLayout",
                                 "snapshotID:", plan.snapshotUUID.uuidString(), "windowID:", plan.liveWindowID,
                                 "spaceUUID:", targetSpaceUUID, "actualPID:", facts.pid, "actualLaunchDate:",
                                 facts.launchDate);
    throw VantrelIPCError::windowIdentityChanged();
}

VantrelIPC::VantrelWindowIdentity
DeskloomWorkspaceEnvironmentProvider::makeWindowIdentity(const AXLiveWindowSnapshot& window,
                                                         const std::string& targetSpaceUUID) const {
    // The launch date is required because a pid alone can be reused by a later process.
    if (!window.processLaunchDate) {
        CoreSupport::Logger::warning("Vantrel restore window launch date missing", "stage:", "applyFloatingStates",
                                     "spaceUUID:", targetSpaceUUID, "windowID:", window.windowID, "pid:",
                                     window.snapshot.pid());
        throw VantrelIPCError::windowIdentityChanged();
    }
    return {window.windowID, window.snapshot.pid(), *window.processLaunchDate};
}

VantrelIPC::VantrelRestoreTarget DeskloomWorkspaceEnvironmentProvider::requireTarget(const std::string& spaceUUID,
                                                                                    const char* stage) const {
    // The stage only labels the log entry. Although invalidSession is a fallback case for failed
    // requests, this throw does not pass through the failure policy, so a desktop that was not
    // registered surfaces as an error and does not downgrade the session.
    auto found = targets_.find(spaceUUID);
    if (found == targets_.end()) {
        CoreSupport::Logger::warning("Vantrel restore layout target missing", "stage:", stage, "spaceUUID:",
                                     spaceUUID);
        throw VantrelIPCError::invalidSession();
    }
    return found->second;
}

Task<void> DeskloomWorkspaceEnvironmentProvider::applyRestoredBindingLayout(const Workspace::WorkspaceRestoreResult& result,
                                                                            std::vector<AXLiveWindowSnapshot> windows,
                                                                            std::string targetSpaceUUID) {
    auto self = shared_from_this();
    // This test comes before the session check, so a restore with any other status returns quietly
    // even when no session exists.
    if (result.status != WorkspaceRestoreResultStatus::completed &&
        result.status != WorkspaceRestoreResultStatus::partiallyCompleted) {
        co_return;
    }
    // The ID itself is not needed, since the stored target already carries it. The call serves to
    // skip standalone restores and to throw when no restore was begun.
    if (!remoteRestoreSessionID()) {
        co_return;
    }
    auto target = requireTarget(targetSpaceUUID, "applyBindingLayout");

    // As a set, the restored numbers lose duplicates and order, which makes the comparison below
    // one of membership only.
    const std::set<CGWindowID> restored(result.restoredWindowIDs.begin(), result.restoredWindowIDs.end());
    std::vector<const WorkspaceRestorePlan*> kept;
    std::vector<CGWindowID> planned;
    for (const auto& plan : result.plans) {
        if (restored.count(plan.liveWindowID) != 0) {
            // These pointers borrow from result, which is itself a reference, so it has to stay
            // alive until the request is built. Their last use comes before the only co_await.
            kept.push_back(&plan);
            planned.push_back(plan.liveWindowID);
        }
    }
    // The loop has filtered planned by restored, so the sets differ only when a restored window
    // has no plan. With restored windows 11 and 12, plans for 11, 12 and 15 pass and 15 is
    // ignored; plans for 11 and 15 leave only 11 and throw invalidMessage.
    if (std::set<CGWindowID>(planned.begin(), planned.end()) != restored) {
        CoreSupport::Logger::warning("Vantrel restore layout plan mismatch", "spaceUUID:", targetSpaceUUID,
                                     "restoredWindowIDs:", Workspace::RestoreLogText::text(std::vector<CGWindowID>(restored.begin(), restored.end())),
                                     "plannedWindowIDs:", Workspace::RestoreLogText::text(planned));
        throw VantrelIPCError::invalidMessage();
    }

    VantrelIPC::VantrelLayoutRestore restore;
    restore.target = std::move(target);
    // Windows are sent in the order of the plans, not in the ascending order of the set. One
    // window without an identity throws here, before any part of the layout is sent.
    for (const auto* plan : kept) {
        restore.windows.push_back(makeRestoreWindow(*plan, windows, targetSpaceUUID));
    }
    restore.layoutSnapshot = result.layoutSnapshot;
    restore.preservesWindowFrames = result.preservesTargetSpaceWindowFrames;
    restore.requiresWindowCountChange = result.requiresTargetSpaceWindowCountChange;

    co_await performOptionalLayoutRequest(client_->applyLayout(std::move(restore)));
}

Task<void> DeskloomWorkspaceEnvironmentProvider::applyRestoredWindowFloatingStates(
    std::map<CGWindowID, bool> floatingByWindowID, std::vector<AXLiveWindowSnapshot> windows,
    std::string targetSpaceUUID) {
    auto self = shared_from_this();
    if (!remoteRestoreSessionID()) {
        co_return;
    }
    VantrelIPC::VantrelFloatingRestore restore;
    // The target is looked up before the windows are examined, so a desktop that was not
    // registered is reported first.
    restore.target = requireTarget(targetSpaceUUID, "applyFloatingStates");
    for (const auto& window : windows) {
        restore.windows.push_back(makeWindowIdentity(window, targetSpaceUUID));
    }
    for (const auto& identity : restore.windows) {
        // Every live window is listed, but only those in the map get a state. For windows 7 and 9
        // and a map with 7 true and 20 false, the request names 7 and 9, holds a state for 7 alone
        // and drops 20.
        if (auto state = floatingByWindowID.find(identity.windowID); state != floatingByWindowID.end()) {
            restore.statesByWindowID[identity.windowID] = state->second;
        }
    }

    co_await performOptionalLayoutRequest(client_->applyFloatingStates(std::move(restore)));
}

} // namespace Deskloom
