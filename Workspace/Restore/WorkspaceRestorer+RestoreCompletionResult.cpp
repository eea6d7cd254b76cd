/*
 * Finishes a restore and folds the session into one result. completeRestore fixes the order: hide
 * applications, verify the windows, show the wanted desktops, verify again if a switch was
 * attempted, then record the window to focus. Failed hides are written to the shared desktop tasks
 * as warnings and lowered statuses. makeRestoreResult only reads the session and works upwards:
 * desktop statuses give the display status, and the display statuses give the overall one.
 */
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

// One saved-hidden window of an application: where it was restored and under which plan.
struct HiddenRestoreMember {
    // Shared with the session, so a failed hide can lower the status of the desktop itself.
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    WorkspaceRestorePlan plan;
    // The window as recorded during execution, used when a fresh read returns nothing.
    AXLiveWindowSnapshot window;
};

} // namespace

// MARK: - Completion

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::completeRestore(std::shared_ptr<WorkspaceRestoreSession> session) {
    // Hiding has to come before verification, which compares the hidden state with the plan; in
    // the other order windows still waiting to be hidden would be reported as mismatches.
    auto hiding = applyRestoredAppHiddenStates(session);
    co_await std::move(hiding);
    Concurrency::checkCancellation();
    auto verifying = verifyRestoreMembers(session);
    co_await std::move(verifying);
    Concurrency::checkCancellation();

    // Chosen once and used twice, so the desktop brought to the front and the final focus window
    // follow the same plan.
    auto focus = selectRestoreFocus(*session);
    auto self = shared_from_this();
    auto showing = runRestoreStage("restoreVisibleDesktops", RestoreStageContext{},
                                   [self, session, focus] { return self->restoreVisibleDesktops(session, focus); });
    bool didSwitch = co_await std::move(showing);
    // A switch can change the state that was just verified, so the windows are read again. Without
    // one the first verification stands.
    if (didSwitch) {
        auto reverifying = verifyRestoreMembers(session);
        co_await std::move(reverifying);
    }
    Concurrency::checkCancellation();

    if (focus) {
        auto display = std::find_if(session->displays.begin(), session->displays.end(), [&](const auto& candidate) {
            return candidate->target.display.displayIdentifier == focus->targetDisplayIdentifier;
        });
        // When the display is blocked by now, finalFocusWindow keeps the value it had.
        if (display != session->displays.end() && !(*display)->isBlocked) {
            auto executed = session->executedWindows.find(focus->liveWindowID);
            // Takes the window recorded during execution. A focus plan without such a record
            // clears the field.
            session->finalFocusWindow = executed == session->executedWindows.end()
                                            ? std::nullopt
                                            : std::optional(executed->second);
        }
    }
    // For a cancelled run the check above has already thrown, so the result is built as not
    // cancelled.
    co_return makeRestoreResult(*session, false);
}

Concurrency::Task<void> WorkspaceRestorer::applyRestoredAppHiddenStates(std::shared_ptr<WorkspaceRestoreSession> session) {
    // Processes in the order they are first met, so the requests go out in a stable order.
    std::vector<std::int32_t> processOrder;
    // Grouped by process, because hiding acts on an application as a whole and cannot be done for
    // a single window.
    std::map<std::int32_t, std::vector<HiddenRestoreMember>> hideLists;
    std::set<std::int32_t> shownProcesses;
    for (const auto& display : session->displays) {
        if (!display->isUsable()) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (!desktop->didApplyLayout) {
                continue;
            }
            for (const auto& plan : desktop->result.plans) {
                auto executed = session->executedWindows.find(plan.liveWindowID);
                // Without an executed record there is no process to assign the plan to, so it
                // neither asks for hiding nor prevents it.
                if (executed == session->executedWindows.end()) {
                    continue;
                }
                auto pid = executed->second.snapshot.appInfo.pid;
                if (std::find(processOrder.begin(), processOrder.end(), pid) == processOrder.end()) {
                    processOrder.push_back(pid);
                }
                // A full-screen window counts as shown even if its plan says hidden. If pid 70 has
                // one hidden and one visible window, it ends up in both collections and is
                // therefore not hidden.
                if (plan.appHidden && !plan.isFullScreen) {
                    hideLists[pid].push_back(HiddenRestoreMember{desktop, plan, executed->second});
                } else {
                    shownProcesses.insert(pid);
                }
            }
        }
    }

    for (auto pid : processOrder) {
        auto list = hideLists.find(pid);
        // An application keeps its windows visible when any of them was saved visible or full screen.
        if (list == hideLists.end() || shownProcesses.contains(pid)) {
            continue;
        }
        Concurrency::checkCancellation();
        // One window stands for the whole application. The list cannot be empty, since an entry is
        // created only together with its first member.
        const auto& first = list->second.front();
        std::set<CGWindowID> only{first.window.windowID};
        auto reading = runtime_->restoreWindowSnapshots(only);
        auto reread = co_await std::move(reading);
        // The state is read again because the record dates from execution and the application may
        // have been hidden since. If the read finds nothing, the record decides.
        auto window = reread.empty() ? first.window : reread.front();
        if (window.snapshot.appHidden) {
            continue;
        }
        CoreSupport::Logger::debug("Workspace restore app-hide requested", "restoreID:", text(currentRestoreID()),
                                   "pid:", pid, "windowID:", window.windowID, "bundleID:",
                                   window.snapshot.bundleIdentifier());
        auto hidingApp = runtime_->setAppHidden(true, window);
        bool hidden = co_await std::move(hidingApp);
        Concurrency::checkCancellation();
        if (hidden) {
            continue;
        }
        auto appName = window.snapshot.appName();
        // One refused hide affects all listed windows of the application. Three windows on two
        // desktops give three warnings and mark both desktops as partially completed.
        for (const auto& member : list->second) {
            recordRestoreWindowWarning(
                WorkspaceRestoreError(WorkspaceRestoreError::AppHideFailed{member.plan.liveWindowID, appName}),
                member.plan.snapshotUUID, *member.desktop, *session);
            member.desktop->result.status = WorkspaceRestoreResultStatus::partiallyCompleted;
            member.desktop->membersRestored = false;
        }
    }
}

// MARK: - Result

WorkspaceRestoreResultStatus WorkspaceRestorer::restoreDesktopStatus(const WorkspaceRestoreDesktopTask& desktop,
                                                                     const WorkspaceRestoreDisplayTask& display,
                                                                     bool cancelled) {
    using Status = WorkspaceRestoreResultStatus;
    // Only desktops whose layout was not applied become cancelled; the others go through the usual
    // tests, so finished work keeps its own status.
    if (cancelled && !desktop.didApplyLayout) {
        return Status::cancelled;
    }
    if (display.isUsable()) {
        if (desktop.didApplyLayout) {
            return desktop.result.status;
        }
        // Some windows were restored but the layout was not applied, so the desktop stopped
        // midway.
        if (!desktop.result.restoredWindowIDs.empty()) {
            return Status::partiallyCompleted;
        }
        // A finished cleanup pass counts as partial progress; a desktop that did not get that far
        // is a warning.
        return desktop.didClean ? Status::partiallyCompleted : Status::warning;
    }
    // On a display that is not usable the desktop's own status is left aside and its issues
    // decide, with errors ranking above warnings.
    if (!desktop.bindingResult.errorIssues().empty()) {
        return Status::warning;
    }
    if (!desktop.bindingResult.warningIssues().empty()) {
        return Status::partiallyCompleted;
    }
    return Status::completed;
}

WorkspaceRestoreResult WorkspaceRestorer::makeRestoreResult(const WorkspaceRestoreSession& session,
                                                            bool cancelled) const {
    using Status = WorkspaceRestoreResultStatus;
    WorkspaceRestoreResult result;
    result.profileID = session.profile.id;
    // Final for a cancelled run. Otherwise it is a placeholder, replaced further down once the
    // display statuses are known.
    result.status = cancelled ? Status::cancelled : Status::warning;
    result.preservesTargetSpaceWindowFrames = false;

    for (const auto& display : session.displays) {
        const auto& displayIdentifier = display->target.display.displayIdentifier;
        std::vector<Status> statuses;
        bool hasProblem = false;
        for (const auto& desktop : display->desktops) {
            WorkspaceRestoreDesktopResult desktopResult;
            desktopResult.desktopID = desktop->target.id;
            desktopResult.displayIdentifier = displayIdentifier;
            desktopResult.index = desktop->index;
            desktopResult.status = restoreDesktopStatus(*desktop, *display, cancelled);
            desktopResult.didClean = desktop->didClean;
            desktopResult.didApplyLayout = desktop->didApplyLayout;
            // Full-screen desktops report neither a target space nor a layout snapshot, and their
            // layout is always given as skipped.
            if (desktop->target.isFullScreen) {
                desktopResult.didSkipUnchangedLayout = true;
            } else {
                if (desktop->resolution) {
                    desktopResult.targetSpaceUUID = desktop->resolution->targetSpaceUUID;
                }
                desktopResult.layoutSnapshot = desktop->result.layoutSnapshot;
                desktopResult.didSkipUnchangedLayout = desktop->didSkipUnchangedLayout;
            }
            // Must come before the next line, which moves desktopResult away.
            statuses.push_back(desktopResult.status);
            result.desktops.push_back(std::move(desktopResult));
            result.plans.insert(result.plans.end(), desktop->result.plans.begin(), desktop->result.plans.end());
            result.restoredWindowIDs.insert(result.restoredWindowIDs.end(), desktop->result.restoredWindowIDs.begin(),
                                            desktop->result.restoredWindowIDs.end());
            // Any severity other than success counts, so even a mere warning keeps the display
            // from being completed.
            hasProblem = hasProblem || std::any_of(desktop->bindingResult.issues.begin(),
                                                   desktop->bindingResult.issues.end(), [](const auto& issue) {
                                                       return issue.severity != WorkspaceRestoreIssueSeverity::success;
                                                   });
        }

        // Creating or deleting a desktop already changed the display, so it counts as partial even
        // when no desktop got anywhere.
        auto fallback = display->createdDesktopCount > 0 || display->deletedDesktopCount > 0
                            ? Status::partiallyCompleted
                            : Status::warning;
        Status displayStatus;
        // Completed and warning give partially completed. Two completed desktops with a warning
        // issue among them also give partially completed. Two warnings give the fallback: warning
        // if no desktop was created or deleted, otherwise partially completed.
        auto has = [&](Status wanted) { return std::find(statuses.begin(), statuses.end(), wanted) != statuses.end(); };
        if (statuses.empty()) {
            displayStatus = hasProblem ? fallback : Status::completed;
        } else if (!hasProblem && std::all_of(statuses.begin(), statuses.end(),
                                              [](Status status) { return status == Status::completed; })) {
            displayStatus = Status::completed;
        } else if (has(Status::completed) || has(Status::partiallyCompleted)) {
            displayStatus = Status::partiallyCompleted;
        } else {
            displayStatus = fallback;
        }
        // Cancellation replaces partial and warning statuses, but a display that was completed
        // stays completed.
        if (cancelled && displayStatus != Status::completed) {
            displayStatus = Status::cancelled;
        }
        WorkspaceRestoreDisplayResult displayResult;
        displayResult.displayIdentifier = displayIdentifier;
        displayResult.createdDesktopCount = display->createdDesktopCount;
        displayResult.deletedDesktopCount = display->deletedDesktopCount;
        displayResult.status = displayStatus;
        result.displays.push_back(std::move(displayResult));
    }

    for (const auto& display : session.displays) {
        for (const auto& desktop : display->desktops) {
            // Copied because the session is read-only here; the issues come along with the copy.
            // The bindings follow the same display and desktop order as result.desktops.
            auto binding = desktop->bindingResult;
            binding.displayIdentifier = display->target.display.displayIdentifier;
            binding.spaceResolutionSource = desktop->resolution
                                                ? std::optional(WorkspaceRestoreSpaceResolutionSource::profileIndex)
                                                : std::nullopt;
            binding.createdSpaceCount = desktop->createdSpaceCount;
            // Computed by the same function and inputs as the desktop result, so the two entries
            // for a desktop agree.
            binding.status = restoreDesktopStatus(*desktop, *display, cancelled);
            result.bindings.push_back(std::move(binding));
        }
    }

    if (!cancelled) {
        auto isStatus = [](Status wanted) {
            return [wanted](const WorkspaceRestoreDisplayResult& display) { return display.status == wanted; };
        };
        // all_of is true for an empty list, so a session without displays is completed.
        if (std::all_of(result.displays.begin(), result.displays.end(), isStatus(Status::completed))) {
            // One completed or partial display is enough to lift the whole above warning:
            // completed and warning give partially completed, two warnings stay a warning.
            result.status = Status::completed;
        } else if (std::any_of(result.displays.begin(), result.displays.end(), isStatus(Status::completed)) ||
                   std::any_of(result.displays.begin(), result.displays.end(), isStatus(Status::partiallyCompleted))) {
            result.status = Status::partiallyCompleted;
        } else {
            result.status = Status::warning;
        }
    }

    // The first desktop that restored a window, else the first desktop.
    auto targetDesktop = [&]() -> const WorkspaceRestoreDesktopTask* {
        const WorkspaceRestoreDesktopTask* first = nullptr;
        for (const auto& display : session.displays) {
            for (const auto& desktop : display->desktops) {
                if (!desktop->result.restoredWindowIDs.empty()) {
                    return desktop.get();
                }
                // Keeps the first desktop met while the search goes on for one with restored
                // windows.
                first = first ? first : desktop.get();
            }
        }
        return first;
    }();
    // Null when the session has no desktops at all; the target space and layout snapshot then keep
    // their defaults.
    if (targetDesktop) {
        // The chosen desktop is not swapped for another when it lacks a resolution; only its
        // layout snapshot is reported then.
        if (targetDesktop->resolution) {
            result.targetSpaceUUID = targetDesktop->resolution->targetSpaceUUID;
            result.spaceResolutionSource = WorkspaceRestoreSpaceResolutionSource::profileIndex;
        }
        result.layoutSnapshot = targetDesktop->result.layoutSnapshot;
    }
    for (const auto& display : session.displays) {
        for (const auto& desktop : display->desktops) {
            // Either flag is set for the whole result as soon as one desktop asks for it,
            // whichever desktop was chosen as the target above.
            result.shouldRestoreBSPTree = result.shouldRestoreBSPTree || desktop->result.shouldRestoreBSPTree;
            result.requiresTargetSpaceWindowCountChange =
                result.requiresTargetSpaceWindowCountChange || desktop->result.requiresTargetSpaceWindowCountChange;
        }
    }
    return result;
}

} // namespace Workspace
