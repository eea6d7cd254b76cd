/*
 * Compares the restored windows with their plans and then brings the wanted desktop to the front
 * on each usable display. Verification takes a single snapshot of the live windows and turns each
 * mismatch into a warning and a partially completed desktop. The switching pass picks one target
 * space per display and asks for a switch only when that space is not already shown. Both passes
 * validate the display topology first; a failure is handed to blockRestoreDisplay and the loop
 * goes on, while cancellation ends the whole pass.
 */
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

// Tested anew in each loop, because a display can become blocked between two passes.
bool isUsableDisplay(const WorkspaceRestoreDisplayTask& display) {
    return !display.preparationError && !display.isBlocked;
}

// The empty result is meaningful: verification compares it with the live window's space like a
// value.
std::optional<std::string> resolvedSpace(const WorkspaceRestoreDesktopTask& desktop) {
    return desktop.resolution ? std::optional(desktop.resolution->targetSpaceUUID) : std::nullopt;
}

// The first failing test decides the error; none when the window is where and how the plan wants it.
std::optional<WorkspaceRestoreError> verificationMismatch(const WorkspaceRestorePlan& plan,
                                                          const AXLiveWindowSnapshot* live,
                                                          const AXLiveWindowSnapshot* executed,
                                                          const std::optional<std::string>& expectedSpace) {
    using Error = WorkspaceRestoreError;
    // A window absent from the read counts as a failed move. Its app name stays empty because
    // there is no snapshot to take it from.
    if (!live) {
        return Error(Error::MoveFailed{plan.liveWindowID, expectedSpace.value_or(""), ""});
    }
    // The process ID alone is not enough, since the system reuses it: pid 410 with a different
    // launch date is another process. A window with no executed record cannot be matched and fails
    // too.
    bool sameProcess = executed && executed->snapshot.appInfo.pid == live->snapshot.appInfo.pid &&
                       executed->processLaunchDate == live->processLaunchDate;
    if (!sameProcess) {
        return Error(Error::MoveFailed{plan.liveWindowID, expectedSpace.value_or(""), ""});
    }
    const auto& state = live->snapshot;
    auto appName = state.appName();
    // Full-screen plans are settled entirely in this branch, so neither the expected space nor the
    // plan's minimized and hidden flags are compared for them.
    if (plan.isFullScreen) {
        if (state.isFullScreen && !state.isMinimized && !state.appHidden &&
            state.display.displayIdentifier == plan.targetDisplayIdentifier) {
            return std::nullopt;
        }
        return Error(Error::FullScreenFailed{plan.liveWindowID, appName});
    }
    // Built once for the three outcomes below that report a failed move: wrong space, wrong
    // display and unexpected full screen.
    Error moveFailed(Error::MoveFailed{plan.liveWindowID, expectedSpace.value_or(""), appName});
    // Without a resolution only a window without a known desktop passes.
    if (live->spaceUUID != expectedSpace) {
        return moveFailed;
    }
    if (state.display.displayIdentifier != plan.targetDisplayIdentifier) {
        return moveFailed;
    }
    if (!state.isFullScreen && state.isMinimized == plan.isMinimized && state.appHidden == plan.appHidden) {
        return std::nullopt;
    }
    // Only one error is returned per window, and minimizing ranks before hiding. If the plan wants
    // both flags false and both are true, the result is MinimizeFailed and the hidden state goes
    // unmentioned.
    if (state.isMinimized != plan.isMinimized) {
        return Error(Error::MinimizeFailed{plan.liveWindowID, appName});
    }
    if (state.appHidden != plan.appHidden) {
        return Error(Error::AppHideFailed{plan.liveWindowID, appName});
    }
    // Both flags match by now, so the remaining cause is a window that is in full screen although
    // its plan is not.
    return moveFailed;
}

} // namespace

// MARK: - Member verification

Concurrency::Task<void> WorkspaceRestorer::verifyRestoreMembers(std::shared_ptr<WorkspaceRestoreSession> session) {
    CoreSupport::Logger::debug("Workspace restore member verification started", "restoreID:",
                               text(currentRestoreID()));
    // A set, so a window listed by more than one desktop is requested once. Desktops without an
    // applied layout add nothing and are not compared later either.
    std::set<CGWindowID> windowIDs;
    for (const auto& display : session->displays) {
        if (!isUsableDisplay(*display)) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (desktop->didApplyLayout) {
                windowIDs.insert(desktop->result.restoredWindowIDs.begin(), desktop->result.restoredWindowIDs.end());
            }
        }
    }
    // One read serves every comparison.
    auto reading = runtime_->restoreWindowSnapshots(windowIDs);
    auto liveWindows = co_await std::move(reading);

    for (const auto& display : session->displays) {
        if (!isUsableDisplay(*display)) {
            continue;
        }
        std::exception_ptr topologyError;
        try {
            auto validating = validateRestoreTopology(display);
            co_await std::move(validating);
        } catch (...) {
            topologyError = std::current_exception();
        }
        if (topologyError) {
            auto normalized = WorkspaceRestoreError::normalized(topologyError);
            // Cancellation has to leave the whole pass. Any other topology error costs only this
            // display, and the remaining ones are still verified.
            if (normalized.as<WorkspaceRestoreError::Cancelled>()) {
                std::rethrow_exception(topologyError);
            }
            blockRestoreDisplay(*display, std::make_exception_ptr(normalized));
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (!desktop->didApplyLayout) {
                continue;
            }
            // Shared by all plans of the desktop, since they are all meant to end up in its one
            // target space.
            auto expected = resolvedSpace(*desktop);
            // Plans are copied: recording a warning does not touch them, but keep the loop independent of it.
            auto plans = desktop->result.plans;
            for (const auto& plan : plans) {
                auto live = std::find_if(liveWindows.begin(), liveWindows.end(), [&](const AXLiveWindowSnapshot& window) {
                    return window.windowID == plan.liveWindowID;
                });
                // A missing window becomes a null pointer, which verificationMismatch reports as a
                // failed move instead of the plan being passed over.
                const AXLiveWindowSnapshot* liveWindow = live == liveWindows.end() ? nullptr : &*live;
                auto executed = session->executedWindows.find(plan.liveWindowID);
                const AXLiveWindowSnapshot* executedWindow =
                    executed == session->executedWindows.end() ? nullptr : &executed->second;
                auto mismatch = verificationMismatch(plan, liveWindow, executedWindow, expected);
                if (!mismatch) {
                    continue;
                }
                CoreSupport::Logger::warning(
                    "Workspace restore member verification mismatch", "restoreID:", text(currentRestoreID()),
                    "snapshotID:", text(plan.snapshotUUID), "windowID:", plan.liveWindowID, "targetDisplay:",
                    plan.targetDisplayIdentifier, "targetSpaceUUID:", text(expected), "expected:",
                    executedWindow ? restoreLogDescription(*executedWindow) : std::string("nil"), "actual:",
                    liveWindow ? restoreLogDescription(*liveWindow) : std::string("nil"));
                recordRestoreWindowWarning(*mismatch, plan.snapshotUUID, *desktop, *session);
                // Verification only lowers these values and does not raise them again, so a
                // mismatch from one pass survives a later pass in which the window matches.
                desktop->result.status = WorkspaceRestoreResultStatus::partiallyCompleted;
                desktop->membersRestored = false;
            }
        }
    }

    // Counts the warnings of all displays, blocked ones included, and of earlier steps, so the
    // figure can be higher than the number of mismatches found here.
    std::size_t warningCount = 0;
    for (const auto& display : session->displays) {
        for (const auto& desktop : display->desktops) {
            warningCount += desktop->bindingResult.warningIssues().size();
        }
    }
    CoreSupport::Logger::debug("Workspace restore member verification finished", "restoreID:",
                               text(currentRestoreID()), "warningCount:", warningCount);
}

// MARK: - Visible desktops

std::optional<std::string> WorkspaceRestorer::visibleDesktopTarget(const WorkspaceRestoreSession& session,
                                                                   const WorkspaceRestoreDisplayTask& display,
                                                                   const std::optional<WorkspaceRestorePlan>& focus,
                                                                   bool isFocusDisplay) const {
    // The focus display follows the focus window alone and uses none of the numbered fallbacks
    // below. The caller must pass a focus whenever isFocusDisplay is true, because it is
    // dereferenced unchecked; restoreVisibleDesktops does so by testing focus in its own lambda.
    if (isFocusDisplay) {
        // No ordinary desktop holds a full-screen window, so there is no target and the caller
        // leaves the display as it is.
        if (focus->isFullScreen) {
            return std::nullopt;
        }
        for (const auto& desktop : display.desktops) {
            const auto& restored = desktop->result.restoredWindowIDs;
            if (!desktop->target.isFullScreen &&
                std::find(restored.begin(), restored.end(), focus->liveWindowID) != restored.end()) {
                return resolvedSpace(*desktop);
            }
        }
        return std::nullopt;
    }
    const auto& displayIdentifier = display.target.display.displayIdentifier;
    // 1. What the display showed before, when it is still one of its desktops.
    if (auto before = session.visibleSpacesBeforeRestore.find(displayIdentifier);
        before != session.visibleSpacesBeforeRestore.end()) {
        // If the display showed B and its desktops are A and B, B is returned. If they are A and
        // C, B is gone and the search moves on.
        const auto& expected = display.expectedSpaceUUIDs;
        if (std::find(expected.begin(), expected.end(), before->second) != expected.end()) {
            return before->second;
        }
    }
    // 2. The first finished desktop with windows; without a resolution the search does not go on to a later one.
    for (const auto& desktop : display.desktops) {
        // With D1 unfinished, D2 finished but empty and D3 finished with windows, D3 is chosen
        // here; D2 would only be found by the next step.
        if (!desktop->target.isFullScreen && desktop->binding && !desktop->binding->windows.empty() &&
            desktop->didApplyLayout) {
            if (auto space = resolvedSpace(*desktop)) {
                return space;
            }
            // Leaves only this loop; the next step starts again from the first desktop.
            break;
        }
    }
    // 3. The first finished desktop.
    for (const auto& desktop : display.desktops) {
        if (!desktop->target.isFullScreen && desktop->didApplyLayout) {
            if (auto space = resolvedSpace(*desktop)) {
                return space;
            }
            break;
        }
    }
    // 4. The display's first desktop.
    if (!display.expectedSpaceUUIDs.empty()) {
        return display.expectedSpaceUUIDs.front();
    }
    return std::nullopt;
}

Concurrency::Task<bool> WorkspaceRestorer::restoreVisibleDesktops(std::shared_ptr<WorkspaceRestoreSession> session,
                                                                  std::optional<WorkspaceRestorePlan> focus) {
    auto isFocusDisplay = [&](const WorkspaceRestoreDisplayTask& display) {
        return focus && display.target.display.displayIdentifier == focus->targetDisplayIdentifier;
    };
    // The focus display goes last, so its desktop is the one left in front.
    auto ordered = session->displays;
    // The partition is stable, so the other displays keep the session's order: A, F, B with the
    // focus on F becomes A, B, F.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const auto& display) { return !isFocusDisplay(*display); });

    bool didSwitch = false;
    for (const auto& display : ordered) {
        if (!isUsableDisplay(*display)) {
            continue;
        }
        Concurrency::checkCancellation();
        const auto& displayIdentifier = display->target.display.displayIdentifier;
        std::exception_ptr failure;
        try {
            auto validating = validateRestoreTopology(display);
            co_await std::move(validating);
            auto target = visibleDesktopTarget(*session, *display, focus, isFocusDisplay(*display));
            if (!target) {
                continue;
            }
            auto shown = runtime_->currentDesktopSpaceUUIDs();
            // The target is already in front, so nothing is switched and didSwitch stays as it
            // was.
            if (std::find(shown.begin(), shown.end(), *target) != shown.end()) {
                continue;
            }
            // Set before the switch is awaited, so a failed attempt counts as well. The caller
            // takes true as a sign that the windows need to be verified again.
            didSwitch = true;
            RestoreStageContext context;
            context.display = displayIdentifier;
            // The stage receives copies, so its callable does not refer to locals of this loop.
            auto runtime = runtime_;
            auto targetSpace = *target;
            auto switching = runRestoreStage("restoreVisibleDesktop", context, [runtime, targetSpace] {
                return runtime->switchToSpace(targetSpace);
            });
            bool verified = co_await std::move(switching);
            if (verified) {
                Concurrency::checkCancellation();
                continue;
            }
            CoreSupport::Logger::warning("Workspace restore visible desktop verification failed", "restoreID:",
                                         text(currentRestoreID()), "display:", displayIdentifier,
                                         "targetSpaceUUID:", targetSpace);
            // Lands in the handler right below, so an unverified switch is treated like a topology
            // error.
            throw WorkspaceRestoreError(WorkspaceRestoreError::SpaceSwitchFailed{targetSpace, ""});
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            continue;
        }
        auto normalized =
            WorkspaceRestoreError::normalized(failure, std::nullopt, std::nullopt, display->target.display);
        // Cancellation caught inside the try block must not be mistaken for a fault of this
        // display, so it is thrown on to the caller.
        if (normalized.as<WorkspaceRestoreError::Cancelled>()) {
            throw normalized;
        }
        blockRestoreDisplay(*display, std::make_exception_ptr(normalized));
    }
    co_return didSwitch;
}

WorkspaceRestoreBindingResult WorkspaceRestorer::makeBindingResult(const WorkspaceRestoreDesktopTask& desktop,
                                                                   const std::string& displayIdentifier) const {
    // Starts from a copy, which keeps the collected issues, and fills in what the desktop task
    // knows. The status is copied as it stands, whereas makeRestoreResult also weighs cancellation
    // and the state of the display.
    auto result = desktop.bindingResult;
    result.displayIdentifier = displayIdentifier;
    result.status = desktop.result.status;
    result.spaceResolutionSource =
        desktop.resolution ? std::optional(WorkspaceRestoreSpaceResolutionSource::profileIndex) : std::nullopt;
    result.createdSpaceCount = desktop.createdSpaceCount;
    return result;
}

} // namespace Workspace
