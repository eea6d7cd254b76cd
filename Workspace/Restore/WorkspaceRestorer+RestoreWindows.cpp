/*
 * Carries out the window stage of a restore on a plan that is already frozen. Displays run
 * concurrently, the desktops of one display run in order, and on one desktop each group of window
 * actions gets its own task that handles its windows one by one. A desktop passes through topology
 * validation, an optional switch, cleaning, window restoring, layout and frame settling, with its
 * outcome gathered in `desktop->result`. The session is shared by all tasks: its application queue
 * serializes work on one application across displays, and its refresh flag tells later steps that
 * the planning snapshots are out of date. A failure becomes a window warning, blocks one display
 * or leaves as an exception that ends the stage.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <set>

namespace Workspace {

using RestoreLogText::text;
using Phase = WorkspaceRestoreProgress::Phase;

namespace {

// Frames of one poll by window number.
using RestoreFrameMap = std::map<CGWindowID, CGRect>;

// With the sleep count below, settling spends up to 20 × 100 ms = 2 s asleep, plus the time the
// reads themselves take.
constexpr Concurrency::Duration restorePollInterval = Concurrency::milliseconds(100);
// Sleeps before frame settling gives up: 21 reads in all.
constexpr int restoreFramePollSleeps = 20;

// An empty result stays distinct from a space key, so comparing it with a window's optional space
// matches only when both are absent.
std::optional<std::string> resolvedSpaceKey(const WorkspaceRestoreDesktopTask& desktop) {
    return desktop.resolution ? std::optional(desktop.resolution->targetSpaceUUID) : std::nullopt;
}

// The items every stage of one desktop names.
RestoreStageContext desktopStageContext(const WorkspaceRestoreDesktopTask& desktop,
                                        const WorkspaceRestoreDisplayTask& display) {
    RestoreStageContext context;
    context.display = display.target.display.displayIdentifier;
    context.desktopID = desktop.target.id;
    context.spaceUUID = resolvedSpaceKey(desktop);
    return context;
}

// The error a launched window's failure stands for, when the error is one.
std::optional<WorkspaceRestoreError> launchedWindowCause(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an `exception_ptr` is found. The pointer must not be null,
    // as rethrowing a null one is undefined; the caller asks only after it has caught something.
    try {
        std::rethrow_exception(error);
    } catch (const LaunchedWindowRestoreFailure& failure) {
        return failure.cause;
    } catch (...) {
        return std::nullopt;
    }
}

// The pointer leads into `result.plans` and holds only until that vector changes. If two plans
// name the same window, the first one wins.
const WorkspaceRestorePlan* firstPlanWithWindow(const WorkspaceRestoreResult& result, CGWindowID windowID) {
    auto found = std::find_if(result.plans.begin(), result.plans.end(),
                              [&](const WorkspaceRestorePlan& plan) { return plan.liveWindowID == windowID; });
    return found == result.plans.end() ? nullptr : &*found;
}

// Windows of one application share a key; a window without a known bundle is keyed by its saved window alone.
std::string restoreApplicationKey(const WorkspacePlannedWindowAction& action) {
    // A running window is keyed by what the live process reports, a launch by what was saved. Both
    // give the bundle identifier when there is one, so a reused window and a launched one of the
    // same application meet in the same queue.
    if (const auto* existing = action.asExisting()) {
        auto bundle = existing->liveWindow.snapshot.bundleIdentifier();
        return bundle.empty() ? existing->plan.snapshotUUID.uuidString() : bundle;
    }
    // An action is either an existing window or a launch. The launch pointer is used unchecked on
    // the strength of that rule, here and in `restoreSnapshotUUID`.
    const auto& snapshot = action.asLaunch()->snapshot;
    auto bundle = snapshot.bundleIdentifier();
    return bundle.empty() ? snapshot.uuid.uuidString() : bundle;
}

// Both kinds of action lead back to a saved window; its UUID is what plans, warnings and the final
// ordering are matched by.
Foundation::UUID restoreSnapshotUUID(const WorkspacePlannedWindowAction& action) {
    const auto* existing = action.asExisting();
    return existing ? existing->plan.snapshotUUID : action.asLaunch()->snapshot.uuid;
}

bool framesWithin(const CGRect& a, const CGRect& b, double tolerance, bool inclusive) {
    double differences[] = {std::abs(a.origin.x - b.origin.x), std::abs(a.origin.y - b.origin.y),
                            std::abs(a.size.width - b.size.width), std::abs(a.size.height - b.size.height)};
    return std::all_of(std::begin(differences), std::end(differences),
                       [&](double difference) { return inclusive ? difference <= tolerance : difference < tolerance; });
}

// A size of 1 means that only the opening bracket has been written, so the first entry gets no
// comma. Entries come out in window number order, which makes the previous and current maps in a
// log easy to compare.
std::string restoreFrameMapText(const RestoreFrameMap& frames) {
    std::string result = "[";
    for (const auto& [windowID, frame] : frames) {
        result += (result.size() == 1 ? "" : ", ") + std::to_string(windowID) + ": (" +
                  std::to_string(frame.origin.x) + ", " + std::to_string(frame.origin.y) + ", " +
                  std::to_string(frame.size.width) + ", " + std::to_string(frame.size.height) + ")";
    }
    return result + "]";
}

// The first check a restored window fails against its plan; none when it stands as planned.
std::optional<WorkspaceRestoreError> restoredWindowMismatch(const WorkspaceRestorePlan& plan,
                                                            const AXLiveWindowSnapshot* live,
                                                            const WorkspaceRestoreDesktopTask& desktop) {
    using Error = WorkspaceRestoreError;
    // With no live window to ask, the application name comes from the saved window of the same
    // UUID. It stays empty when the desktop has no binding or the binding lacks that window.
    if (!live) {
        std::string appName;
        if (desktop.binding) {
            const auto& windows = desktop.binding->windows;
            auto saved = std::find_if(windows.begin(), windows.end(),
                                      [&](const AXWindowSnapshot& window) { return window.uuid == plan.snapshotUUID; });
            if (saved != windows.end()) {
                appName = saved->appName();
            }
        }
        return Error(Error::WindowIDNotFound{plan.liveWindowID, appName});
    }
    const auto& state = live->snapshot;
    auto appName = state.appName();
    const auto& displayIdentifier = state.display.displayIdentifier;
    // A full-screen window is judged by its display and its state alone. Neither its space nor its
    // frame is compared, and this branch returns before the checks below that would do so.
    if (plan.isFullScreen) {
        if (displayIdentifier == plan.targetDisplayIdentifier && state.isFullScreen && !state.isMinimized &&
            !state.appHidden) {
            return std::nullopt;
        }
        return Error(Error::FullScreenFailed{plan.liveWindowID, appName});
    }
    auto space = resolvedSpaceKey(desktop);
    Error moveFailed(Error::MoveFailed{plan.liveWindowID, space.value_or(""), appName});
    // Without a resolution only a window without a known desktop passes.
    if (live->spaceUUID != space || displayIdentifier != plan.targetDisplayIdentifier) {
        return moveFailed;
    }
    // When both the resolution and the window's space are absent, the comparison above lets the
    // window through. `placed` is then false, so the window still ends in one of the two errors
    // below.
    bool placed = desktop.resolution && !state.isFullScreen && !displayIdentifier.empty() &&
                  isValidWindowFrame(state.frame);
    // Application hiding is checked in one direction only: a hidden application fails unless the
    // plan wants it hidden, while a visible one passes even if the plan wanted it hidden. The
    // branch for windows that are not minimized follows the same rule.
    if (plan.isMinimized) {
        if (placed && state.isMinimized && (!state.appHidden || plan.appHidden)) {
            return std::nullopt;
        }
        return Error(Error::MinimizeFailed{plan.liveWindowID, appName});
    }
    if (placed && !state.isMinimized && (plan.appHidden || !state.appHidden)) {
        return std::nullopt;
    }
    return Error(Error::LiveWindowNotRestorable{plan.liveWindowID, appName});
}

} // namespace

// MARK: - Session members

Concurrency::Task<void> WorkspaceRestorer::restoreSessionMembers(std::shared_ptr<WorkspaceRestoreSession> session) {
    assert(session->planFrozen && "the members stage runs on a frozen plan");
    std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> eligible;
    // Displays that failed preparation or are already blocked get no task. If none is left, the
    // group has nothing to wait for and the phases are still cleared below.
    for (const auto& display : session->displays) {
        if (!display->preparationError && !display->isBlocked) {
            eligible.push_back(display);
        }
    }
    std::exception_ptr failure;
    try {
        // The first display that throws cancels the others; the group awaits them before that error leaves.
        auto self = shared_from_this();
        auto displays = Concurrency::withThrowingTaskGroup<void>(
            [self, eligible, session](Concurrency::TaskGroup<void>& group) -> Concurrency::Task<void> {
                for (const auto& display : eligible) {
                    // The task holds its own shared pointers to the restorer, the display and the
                    // session, so they stay alive however long it is suspended.
                    group.addTask([self, display, session]() -> Concurrency::Task<void> {
                        auto restoring = self->restoreDisplayMembers(display, session);
                        co_await std::move(restoring);
                    });
                }
                auto all = group.waitForAll();
                co_await std::move(all);
            });
        co_await std::move(displays);
        // Catches a cancellation that arrived while the displays were finishing without an error;
        // otherwise the stage would end as if it had run undisturbed.
        Concurrency::checkCancellation();
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs on success and on failure alike, before the error travels on, so no display phase
    // outlives the stage.
    session->progress->clearDisplayPhases();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The display's entry has to go first: the refresh derives the overall phase from the display
// phases that remain.
void WorkspaceRestorer::clearRestoreDisplayPhase(const std::string& displayIdentifier,
                                                 const WorkspaceRestoreSession& session) {
    session.progress->removeDisplayPhase(displayIdentifier);
    session.progress->refreshPhaseFromDisplayPhases();
}

// MARK: - One display

Concurrency::Task<void> WorkspaceRestorer::restoreDisplayMembers(std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                                 std::shared_ptr<WorkspaceRestoreSession> session) {
    // The session pointer is a by-value parameter and so lives in the coroutine frame, which keeps
    // the `progress` reference valid across every suspension below.
    const auto displayIdentifier = display->target.display.displayIdentifier;
    auto& progress = *session->progress;
    auto enterPhase = [&](Phase phase) {
        progress.setDisplayPhase(displayIdentifier, phase);
        progress.refreshPhaseFromDisplayPhases();
    };
    auto self = shared_from_this();
    std::exception_ptr leaving;
    // The outer try exists so that the display's phase is cleared on the way out, whatever is
    // thrown. The inner one, around a desktop's stages, decides what a failure means for the
    // desktops that follow.
    try {
        const auto& desktops = display->desktops;
        for (std::size_t position = 0; position < desktops.size(); ++position) {
            auto desktop = desktops[position];
            Concurrency::checkCancellation();
            // Blocking takes effect between desktops. If the second of four desktops blocks the
            // display, the loop ends here and the third and fourth are not touched.
            if (display->isBlocked) {
                break;
            }
            progress.setRestoringDesktopID(displayIdentifier, desktop->target.id);
            enterPhase(Phase::restoring);
            if (desktop->binding) {
                progress.markBindingStarted(desktop->binding->id);
            }

            auto context = desktopStageContext(*desktop, *display);
            std::exception_ptr failure;
            bool stopped = false;
            try {
                auto validating = validateRestoreTopology(display);
                co_await std::move(validating);
                // A desktop is shown only when something on it must change; after one switch every later
                // ordinary desktop is shown too.
                bool needsSwitch = desktop->requiresLayoutRestore ||
                                   (!desktop->target.isFullScreen && session->needsWindowStateRefresh);
                if (needsSwitch) {
                    // Set before the switch is attempted, so it holds even if the switch throws.
                    // `restoreDesktopMembers` reads it to choose between a fresh window read and
                    // the planning snapshots.
                    session->needsWindowStateRefresh = true;
                    auto switching = runRestoreStage("switchDesktop", context, [self, desktop, display]() {
                        return self->switchToRestoreDesktop(desktop, display);
                    });
                    co_await std::move(switching);
                }
                // A display can be marked as blocked without an exception arriving here, so the
                // flag is checked again before windows are touched. The desktop's remaining stages
                // are then skipped and the loop ends without treating this as a failure.
                if (display->isBlocked) {
                    stopped = true;
                } else {
                    if (desktop->target.isFullScreen) {
                        // Full-screen desktops are never cleaned.
                        desktop->didClean = true;
                    } else {
                        enterPhase(Phase::cleaning);
                        auto cleaning = runRestoreStage("cleanDesktop", context, [self, desktop, display, session]() {
                            return self->cleanRestoreDesktop(desktop, display, session);
                        });
                        co_await std::move(cleaning);
                    }
                    enterPhase(Phase::restoring);
                    auto members = runRestoreStage("restoreDesktopMembers", context, [self, desktop, display, session]() {
                        return self->restoreDesktopMembers(desktop, display, session);
                    });
                    co_await std::move(members);
                    enterPhase(Phase::applyingLayouts);
                    auto layout = runRestoreStage("applyDesktopLayout", context, [self, desktop, display, session]() {
                        return self->applyRestoreDesktopLayout(desktop, display, session);
                    });
                    co_await std::move(layout);
                    enterPhase(Phase::restoring);
                    // Must be read after the layout stage, not before it. When the layout was
                    // skipped as unchanged, the frame polling is left out too.
                    if (!desktop->didSkipUnchangedLayout) {
                        auto frames = runRestoreStage("verifyDesktopFrames", context, [self, desktop, display]() {
                            return self->waitForRestoreDesktopFrames(desktop, display);
                        });
                        co_await std::move(frames);
                    }
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (stopped) {
                break;
            }
            if (!failure) {
                continue;
            }

            // This error leaves the display's task instead of being recorded on the window. In
            // `restoreSessionMembers` it then cancels the other displays, so a failed launch that
            // carries a restore error ends the whole stage.
            if (auto cause = launchedWindowCause(failure)) {
                throw *cause;
            }
            auto normalized =
                WorkspaceRestoreError::normalized(failure, std::nullopt, std::nullopt, display->target.display);
            // Without Accessibility no display can go on: the restore ends with the permission's error.
            if (normalized.as<WorkspaceRestoreError::Cancelled>() ||
                normalized.as<WorkspaceRestoreError::AccessibilityPermissionMissing>()) {
                throw normalized;
            }
            // The window number decides how far the failure reaches. If it belongs to a plan of
            // this desktop, that window gets a warning and the desktop counts as partly done;
            // without a number or a matching plan, the display as a whole takes the error.
            auto windowID = normalized.liveWindowID();
            const auto* plan = windowID ? firstPlanWithWindow(desktop->result, *windowID) : nullptr;
            if (!plan) {
                blockRestoreDisplay(*display, std::make_exception_ptr(normalized));
                continue;
            }
            recordRestoreWindowWarning(normalized, plan->snapshotUUID, *desktop, *session);
            desktop->membersRestored = false;
            desktop->result.status = WorkspaceRestoreResultStatus::partiallyCompleted;
            // Set on the real display because `remainder` below is a temporary whose own state is
            // discarded. The check at the top of the loop then ends the run.
            display->isBlocked = true;
            // The desktop keeps its window warning; the desktops after it are never visited, so they carry the
            // display's block, or completion would read them as restored.
            std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> skipped(
                desktops.begin() + static_cast<std::ptrdiff_t>(position) + 1, desktops.end());
            if (!skipped.empty()) {
                // The temporary task shares the desktop objects, so blocking it reaches the
                // skipped desktops and spares the current one. With four desktops and a failure at
                // position 1, it holds those at positions 2 and 3.
                WorkspaceRestoreDisplayTask remainder(display->target, display->requiredCount, std::move(skipped));
                remainder.expectedSpaceUUIDs = display->expectedSpaceUUIDs;
                blockRestoreDisplay(remainder, std::make_exception_ptr(normalized));
            }
        }
    } catch (...) {
        leaving = std::current_exception();
    }
    // Reached after a normal end, a block or an exception, so the overall phase stops counting
    // this display before any error moves on.
    clearRestoreDisplayPhase(displayIdentifier, *session);
    if (leaving) {
        std::rethrow_exception(leaving);
    }
}

// MARK: - Switching

Concurrency::Task<void> WorkspaceRestorer::switchToRestoreDesktop(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                  std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    // Topology is validated before the target is used and again on both successful ways out, since
    // displays can change while a switch is awaited. A caller that gets control back without an
    // error has had the layout checked after the desktop was found or brought up.
    Concurrency::checkCancellation();
    auto validating = validateRestoreTopology(display);
    co_await std::move(validating);
    // Without a resolved space there is nothing to switch to. This counts as success here, and
    // `restoreDesktopMembers` returns early for the same reason.
    if (!desktop->resolution) {
        co_return;
    }
    auto target = desktop->resolution->targetSpaceUUID;
    auto shown = runtime_->currentDesktopSpaceUUIDs();
    // A target that is already showing needs no switch request.
    if (std::find(shown.begin(), shown.end(), target) != shown.end()) {
        auto again = validateRestoreTopology(display);
        co_await std::move(again);
        co_return;
    }
    auto switching = runtime_->switchToSpace(target);
    bool switched = co_await std::move(switching);
    // Checked before the result is looked at, so a switch that came back false during a
    // cancellation is reported as cancelled and not as a failed switch.
    Concurrency::checkCancellation();
    if (switched) {
        auto again = validateRestoreTopology(display);
        co_await std::move(again);
        co_return;
    }
    CoreSupport::Logger::warning("Workspace restore desktop switch verification failed", "restoreID:",
                                 text(currentRestoreID()), "display:", display->target.display.displayIdentifier,
                                 "targetSpaceUUID:", target);
    throw WorkspaceRestoreError(WorkspaceRestoreError::SpaceSwitchFailed{target, ""});
}

// MARK: - A desktop's applications

Concurrency::Task<void> WorkspaceRestorer::restoreDesktopMembers(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                 std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                                 std::shared_ptr<WorkspaceRestoreSession> session) {
    // Returns before the result is settled, so `membersRestored`, the status and the plans keep
    // the values they had.
    if (!desktop->resolution) {
        co_return;
    }
    // Holds only windows that already exist. Launch actions have no live window number yet and so
    // play no part in the read or the reconcile below.
    std::set<CGWindowID> reused;
    for (const auto& group : desktop->windowActions) {
        for (const auto& action : group) {
            if (const auto* existing = action.asExisting()) {
                reused.insert(existing->plan.liveWindowID);
            }
        }
    }
    std::vector<AXLiveWindowSnapshot> existingWindows;
    // Once the session has switched desktops, the snapshots taken during planning may no longer
    // match the windows, so they are read again. Before any switch, the planning snapshots are
    // filtered instead, which saves a read.
    if (!reused.empty() && session->needsWindowStateRefresh) {
        // The runtime's read resolves logical frames itself.
        auto reading = runtime_->restoreWindowSnapshots(reused);
        existingWindows = co_await std::move(reading);
    } else if (!reused.empty()) {
        std::copy_if(session->planningWindows.begin(), session->planningWindows.end(),
                     std::back_inserter(existingWindows),
                     [&](const AXLiveWindowSnapshot& window) { return reused.contains(window.windowID); });
    }
    // Scoped even when empty: without a scope the registry would forget every window it knows.
    windowIDRegistry_->reconcile(existingWindows, reused);

    auto self = shared_from_this();
    auto groups = desktop->windowActions;
    auto fanOut = Concurrency::withThrowingTaskGroup<void>(
        [self, groups, existingWindows, desktop, display,
         session](Concurrency::TaskGroup<void>& taskGroup) -> Concurrency::Task<void> {
            for (const auto& group : groups) {
                // One task per group lets different applications proceed side by side, while the
                // windows inside a group stay in order. The captures are copies, so the tasks do
                // not depend on this function's locals.
                taskGroup.addTask([self, group, existingWindows, desktop, display, session]() -> Concurrency::Task<void> {
                    auto restoring = self->restoreApplicationMembers(group, existingWindows, desktop, display, session);
                    co_await std::move(restoring);
                });
            }
            auto all = taskGroup.waitForAll();
            co_await std::move(all);
        });
    // If a group throws, everything below is skipped: the plans stay in the order the tasks left
    // them and the caller's failure handling sets the status.
    co_await std::move(fanOut);

    // Settle the result in the layout's window order.
    auto& result = desktop->result;
    // Application tasks finish in no fixed order, so plans are looked up by saved window.
    // `emplace` keeps the first plan when a UUID occurs twice.
    std::map<Foundation::UUID, WorkspaceRestorePlan> plansBySnapshot;
    for (const auto& plan : result.plans) {
        plansBySnapshot.emplace(plan.snapshotUUID, plan);
    }
    std::vector<WorkspaceRestorePlan> ordered;
    std::set<Foundation::UUID> expected;
    if (desktop->binding) {
        // Walking the binding gives the order and also filters: a plan whose saved window is not
        // in the binding is dropped, and without a binding no plan remains.
        for (const auto& window : desktop->binding->windows) {
            expected.insert(window.uuid);
            if (auto found = plansBySnapshot.find(window.uuid); found != plansBySnapshot.end()) {
                ordered.push_back(found->second);
            }
        }
    }
    result.plans = ordered;
    result.restoredWindowIDs.clear();
    // Windows that are allowed to be missing count as covered from the start. With saved windows
    // A, B and C, plans for A and B and C allowed to be missing, the covered set is {A, B, C} and
    // equals the expected one.
    std::set<Foundation::UUID> covered = desktop->allowedMissingSnapshotIDs;
    for (const auto& plan : ordered) {
        result.restoredWindowIDs.push_back(plan.liveWindowID);
        covered.insert(plan.snapshotUUID);
    }
    const auto& issues = desktop->bindingResult.issues;
    bool anyNonSuccess = std::any_of(issues.begin(), issues.end(), [](const WorkspaceRestoreIssue& issue) {
        return issue.severity != WorkspaceRestoreIssueSeverity::success;
    });
    bool anyError = std::any_of(issues.begin(), issues.end(), [](const WorkspaceRestoreIssue& issue) {
        return issue.severity == WorkspaceRestoreIssueSeverity::error;
    });
    // The sets must be equal, not merely contain one another, so an allowed-missing UUID outside
    // the binding also prevents completion. One issue above success severity does the same, even
    // if every window has a plan.
    desktop->membersRestored = !anyNonSuccess && covered == expected;
    result.shouldRestoreBSPTree = true;
    result.preservesTargetSpaceWindowFrames = false;
    if (desktop->membersRestored) {
        result.status = WorkspaceRestoreResultStatus::completed;
    } else if (anyError && result.restoredWindowIDs.empty()) {
        result.status = WorkspaceRestoreResultStatus::warning;
    } else {
        result.status = WorkspaceRestoreResultStatus::partiallyCompleted;
    }
}

// MARK: - One application

Concurrency::Task<void> WorkspaceRestorer::restoreApplicationMembers(
    std::vector<WorkspacePlannedWindowAction> actions, std::vector<AXLiveWindowSnapshot> existingWindows,
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop, std::shared_ptr<WorkspaceRestoreDisplayTask> display,
    std::shared_ptr<WorkspaceRestoreSession> session) {
    if (!desktop->resolution || !desktop->binding) {
        co_return;
    }
    // One copy serves every window of the application.
    auto resolution = *desktop->resolution;
    const auto& binding = *desktop->binding;
    // The queue key is taken and released once per window, not once per group, so work on the same
    // application from another desktop can come in between two windows of this loop.
    for (const auto& action : actions) {
        Concurrency::checkCancellation();
        // Checked for each window because the display is shared with the tasks of other
        // applications, and its state can change while this one is suspended.
        if (display->isBlocked) {
            co_return;
        }
        auto key = restoreApplicationKey(action);
        auto snapshotUUID = restoreSnapshotUUID(action);
        auto restoreID = currentRestoreID();
        const auto& displayIdentifier = display->target.display.displayIdentifier;
        auto desktopID = desktop->target.id;
        // The callback refers to locals of this coroutine. They live in its frame, which remains
        // while the acquire is awaited.
        auto acquiring = session->applicationQueue->acquire(key, [&] {
            CoreSupport::Logger::debug("Workspace restore member waiting for application queue", "restoreID:",
                                       text(restoreID), "snapshotID:", text(snapshotUUID), "applicationKey:", key,
                                       "display:", displayIdentifier, "desktopID:", text(desktopID),
                                       "targetSpaceUUID:", resolution.targetSpaceUUID);
        });
        bool didWait = co_await std::move(acquiring);
        // The key is held from here: every way out releases it.
        std::exception_ptr failure;
        bool stop = false;
        try {
            // Stands inside the try because the key is already held: a cancellation thrown here
            // must still pass the release below.
            Concurrency::checkCancellation();
            auto restoring = restoreSingleApplicationMember(action, existingWindows, didWait, desktop, display,
                                                            binding, resolution, session);
            stop = co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        // The release comes before both the rethrow and the early return. Leaving with the key
        // held would keep later windows of this application waiting.
        session->applicationQueue->release(key);
        if (failure) {
            std::rethrow_exception(failure);
        }
        // A true result ends the remaining windows of this group without an error; tasks of other
        // applications are not stopped by it.
        if (stop) {
            co_return;
        }
    }
}

// An index keeps "not found" apart from the first element, which a plain 0 could not do. The first
// window with the number is taken.
std::optional<std::size_t> WorkspaceRestorer::liveWindowIndex(const std::vector<AXLiveWindowSnapshot>& windows,
                                                             CGWindowID windowID) {
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (windows[index].windowID == windowID) {
            return index;
        }
    }
    return std::nullopt;
}

// MARK: - Frame settling

Concurrency::Task<void> WorkspaceRestorer::waitForRestoreDesktopFrames(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                       std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    // A private copy, so the pointers into it and the list being watched stay the same while other
    // code runs between polls.
    const auto plans = desktop->result.plans;
    if (plans.empty()) {
        co_return;
    }
    std::set<CGWindowID> windowIDs(desktop->result.restoredWindowIDs.begin(), desktop->result.restoredWindowIDs.end());
    auto space = resolvedSpaceKey(*desktop);
    RestoreFrameMap previousFrames;
    // Remembers the last window seen moving, so the timeout can still name one when the final read
    // itself finds nothing unsettled.
    CGWindowID unsettledWindowID = plans.front().liveWindowID;
    bool settledBefore = false;
    // The quickest end by settling takes three reads: the first has nothing to compare with, the
    // second matches the first, and the third confirms it. That is two sleeps, or about 200 ms
    // plus the reads.
    for (int attempt = 0;; ++attempt) {
        Concurrency::checkCancellation();
        auto validating = validateRestoreTopology(display);
        co_await std::move(validating);
        auto reading = runtime_->restoreWindowSnapshots(windowIDs);
        auto live = co_await std::move(reading);

        RestoreFrameMap currentFrames;
        std::optional<WorkspaceRestoreError> validationError;
        for (const auto& plan : plans) {
            auto index = liveWindowIndex(live, plan.liveWindowID);
            validationError = restoredWindowMismatch(plan, index ? &live[*index] : nullptr, *desktop);
            // Stopping at the first mismatch leaves this window and the later ones out of
            // `currentFrames`. They count as unsettled now, and again on the next read, for lack
            // of a previous frame.
            if (validationError) {
                break;
            }
            // `*index` has a value here, because a missing window produces a mismatch and leaves
            // the loop above.
            currentFrames.insert_or_assign(plan.liveWindowID, CGRect(live[*index].snapshot.frame));
        }

        const WorkspaceRestorePlan* unsettled = nullptr;
        for (const auto& plan : plans) {
            // Settled means unmoved since the previous read, not arrived at `targetFrame`. An x of
            // 100.0, then 100.6, then 101.2 passes, as each step is within 1.0.
            auto current = currentFrames.find(plan.liveWindowID);
            auto previous = previousFrames.find(plan.liveWindowID);
            if (current == currentFrames.end() || !isValidWindowFrame(current->second) ||
                previous == previousFrames.end() || !framesWithin(current->second, previous->second, 1.0, true)) {
                unsettled = &plan;
                break;
            }
        }

        if (attempt == 0) {
            // A mismatch on the first read is only logged, since windows may still be on their
            // way. It becomes an error only if it persists to the last read.
            if (validationError) {
                CoreSupport::Logger::verbose("Workspace restore initial window validation failed", "restoreID:",
                                             text(currentRestoreID()), "desktopID:", text(desktop->target.id),
                                             "targetSpaceUUID:", text(space), "error:", validationError->description());
            } else if (!desktop->requiresFrameStability) {
                // Already where the plan wants it: no need to watch it settle.
                bool inPlace = std::all_of(plans.begin(), plans.end(), [&](const WorkspaceRestorePlan& plan) {
                    // The validation above has already confirmed a full-screen window's display
                    // and state, so its frame is not held against the plan. Others must be less
                    // than 2.0 off in each component: 1.9 passes, 2.0 does not.
                    if (plan.isFullScreen) {
                        return true;
                    }
                    auto current = currentFrames.find(plan.liveWindowID);
                    return current != currentFrames.end() && isValidWindowFrame(current->second) &&
                           framesWithin(current->second, plan.targetFrame, 2.0, false);
                });
                if (inPlace) {
                    co_return;
                }
            }
        }

        // Starts as false on every read, so one unsettled or invalid read breaks the run and two
        // good reads in a row are needed again.
        bool nextSettledBefore = false;
        if (!validationError && !unsettled) {
            if (settledBefore) {
                co_return;
            }
            nextSettledBefore = true;
        } else if (unsettled) {
            unsettledWindowID = unsettled->liveWindowID;
        }

        // Attempt 20 is the 21st read and no sleep follows it. Frames that first count as settled
        // on this read still time out, because there is no further read to confirm them.
        if (attempt == restoreFramePollSleeps) {
            auto restoreID = currentRestoreID();
            CoreSupport::Logger::warning(
                "Workspace restore frame stability timed out", "restoreID:", text(restoreID), "display:",
                display->target.display.displayIdentifier, "desktopID:", text(desktop->target.id),
                "targetSpaceUUID:", text(space), "unsettledWindowID:", unsettledWindowID, "validationError:",
                validationError ? validationError->description() : std::string("nil"), "previousFrames:",
                restoreFrameMapText(previousFrames), "currentFrames:", restoreFrameMapText(currentFrames));
            for (const auto& window : live) {
                CoreSupport::Logger::warning("Workspace restore unsettled window state", "restoreID:", text(restoreID),
                                             restoreLogDescription(window));
            }
            // A concrete mismatch says more than a general frame failure, so it takes precedence.
            // Both errors carry a window number, which lets `restoreDisplayMembers` record a
            // warning on that window.
            if (validationError) {
                throw *validationError;
            }
            auto reason =
                Foundation::localizedString("The application did not keep the requested window position or size.");
            throw WorkspaceRestoreError(WorkspaceRestoreError::FrameFailed{unsettledWindowID, reason, ""});
        }
        // The whole map is replaced, not merged, so a window absent from this read has no older
        // frame to be compared with next time. The move comes last because the checks and the log
        // above still need the current frames.
        previousFrames = std::move(currentFrames);
        settledBefore = nextSettledBefore;
        co_await Concurrency::sleep(restorePollInterval);
    }
}

// MARK: - One window

Concurrency::Task<bool> WorkspaceRestorer::restoreSingleApplicationMember(
    WorkspacePlannedWindowAction action, std::vector<AXLiveWindowSnapshot> existingWindows,
    bool didWaitInApplicationQueue, std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
    std::shared_ptr<WorkspaceRestoreDisplayTask> display, WorkspaceBinding binding,
    WorkspaceRestoreSpaceResolution resolution, std::shared_ptr<WorkspaceRestoreSession> session) {
    // The arguments arrived by value, so they can be moved on without touching the caller's
    // copies; the caller reuses its window list, binding and resolution for the next window. The
    // returned flag is the stop signal that `restoreApplicationMembers` acts on.
    auto running = runRestoreMember(std::move(action), std::move(existingWindows), didWaitInApplicationQueue,
                                    std::move(desktop), std::move(display), std::move(binding),
                                    std::move(resolution), std::move(session));
    co_return co_await std::move(running);
}

} // namespace Workspace
