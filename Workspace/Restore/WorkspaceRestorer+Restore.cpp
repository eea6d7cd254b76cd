/*
 * Covers the log lines around each restore stage, the settling of a run's window claims, and the
 * choice and focusing of one restored window. Settling and choosing share a rule: a plan counts
 * only if no issue of its desktop names its snapshot (settling looks at the issues of all
 * desktops). Settling consumes the session's claims, while choosing reads only the plans and
 * issues and leaves the session unchanged. Focusing trusts no earlier reading and looks the window
 * up again before it acts. Errors from the window reads and from focusing end in the log instead
 * of reaching the caller.
 */
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include "CoreSupport/Logging/LogDescription.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

using CoreSupport::Logger::Items;
using RestoreLogText::errorText;
using RestoreLogText::text;

// MARK: - Stage runner

std::string WorkspaceRestorer::stageContextText(const std::string& stage, const RestoreStageContext& context) const {
    // Absent values are written as "unknown" instead of being left out, so every stage line has
    // the same fields in the same order.
    auto orUnknown = [](const std::optional<std::string>& value) { return value ? *value : std::string("unknown"); };
    auto activity = currentRestoreID();
    std::string result = "restoreID: " + (activity ? activity->uuidString() : std::string("unknown"));
    result += " stage: " + stage;
    result += " display: " + orUnknown(context.display);
    result += " desktopID: " + (context.desktopID ? context.desktopID->uuidString() : std::string("unknown"));
    result += " spaceUUID: " + orUnknown(context.spaceUUID);
    result += " snapshotID: " + (context.snapshotID ? context.snapshotID->uuidString() : std::string("unknown"));
    result += " windowID: " + (context.windowID ? std::to_string(*context.windowID) : std::string("unknown"));
    return result;
}

namespace {

// Seconds, shortest form.
std::string stageDurationText(Concurrency::Instant start) {
    return CoreSupport::logDescription(Concurrency::toSeconds(Concurrency::ContinuousClock::now() - start)) + "s";
}

} // namespace

// Takes the context as finished text, so the start and end lines of a stage can carry the same
// string and be matched in the log.
void WorkspaceRestorer::logStageStarted(const std::string& context, const CoreSupport::LogSite& site) {
    CoreSupport::Logger::debugAt(Items{"Workspace restore stage started", context}, " ", site);
}

void WorkspaceRestorer::logStageCompleted(const std::string& context, Concurrency::Instant start,
                                          const CoreSupport::LogSite& site) {
    CoreSupport::Logger::debugAt(
        Items{"Workspace restore stage completed", context, "duration:", stageDurationText(start)}, " ", site);
}

// Only logs: the error is not rethrown here, so passing it on stays with the caller. A
// cancellation is an expected end and goes to the debug level; any other error is a warning.
void WorkspaceRestorer::logStageEnded(const std::string& context, Concurrency::Instant start,
                                      const std::exception_ptr& error, const CoreSupport::LogSite& site) {
    // The kind of error decides only the line.
    if (RestoreLogText::isCancellation(error)) {
        CoreSupport::Logger::debugAt(
            Items{"Workspace restore stage cancelled", context, "duration:", stageDurationText(start)}, " ", site);
        return;
    }
    CoreSupport::Logger::warningAt(Items{"Workspace restore stage failed", context, "duration:",
                                         stageDurationText(start), "error:", errorText(error)},
                                   " ", site);
}

// MARK: - Window claims

Concurrency::Task<void> WorkspaceRestorer::finalizeWindowClaims(std::shared_ptr<WorkspaceRestoreSession> session) {
    // The runtime answers from the last restore capture. A run that ended before its plan was frozen never
    // captured, so that would be an earlier restore's windows, and reconciling against them would forget every
    // mapping recorded since. Planning already reconciled right after its own capture.
    if (session->planFrozen) {
        // A failed read is remembered rather than thrown, because the claims below must be settled
        // either way.
        std::exception_ptr readError;
        std::vector<AXLiveWindowSnapshot> liveWindows;
        try {
            auto reading = runtime_->restoreWindowSnapshots(std::nullopt);
            liveWindows = co_await std::move(reading);
        } catch (...) {
            readError = std::current_exception();
        }
        if (readError) {
            // The list is still empty after a failed read. Reconciling against it would look as if
            // no window were open, so the registry is left as it was.
            CoreSupport::Logger::warning("Workspace restore final window read failed", errorText(readError));
        } else {
            windowIDRegistry_->reconcile(liveWindows);
        }
    }

    // Both sets are gathered over the whole run before any claim is judged, so an issue on one
    // desktop also counts against a plan on another. Any issue that names a snapshot flags it,
    // whatever its severity.
    std::set<Foundation::UUID> planned;
    std::set<Foundation::UUID> flagged;
    for (const auto& display : session->displays) {
        for (const auto& desktop : display->desktops) {
            for (const auto& plan : desktop->result.plans) {
                planned.insert(plan.snapshotUUID);
            }
            for (const auto& issue : desktop->bindingResult.issues) {
                if (issue.snapshotUUID) {
                    flagged.insert(*issue.snapshotUUID);
                }
            }
        }
    }
    // A claim stays only if its snapshot has a plan and no issue. With claims for A, B and C,
    // plans for A and B, and an issue on B, A is kept while B and C are rolled back.
    for (const auto& [snapshotUUID, windowClaim] : session->windowClaims) {
        if (planned.contains(snapshotUUID) && !flagged.contains(snapshotUUID)) {
            continue;
        }
        CoreSupport::Logger::debug("Workspace restore claim rolled back", "restoreID:", text(currentRestoreID()),
                                   "snapshotID:", text(snapshotUUID), "windowID:", windowClaim.claim.windowID);
        windowIDRegistry_->withLock([&](WorkspaceWindowIDRegistry::Locked& locked) { locked.rollback(windowClaim.claim); });
    }
    // The claims that were kept are not undone by this; only the run's own list is emptied, so a
    // second call would find nothing to roll back.
    session->windowClaims.clear();
}

// MARK: - Focus

std::optional<WorkspaceRestorePlan> WorkspaceRestorer::selectRestoreFocus(const WorkspaceRestoreSession& session) const {
    // The candidates point at plans inside the session and follow display, desktop and plan order,
    // which makes `front()` the first usable plan of the run. The result is a copy and does not
    // depend on those pointers.
    std::vector<const WorkspaceRestorePlan*> candidates;
    for (const auto& display : session.displays) {
        if (display->preparationError || display->isBlocked) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            // Plans of a desktop whose layout was not applied are left out, even if their windows
            // exist.
            if (!desktop->didApplyLayout) {
                continue;
            }
            for (const auto& plan : desktop->result.plans) {
                if (plan.isMinimized || plan.appHidden) {
                    continue;
                }
                // An issue without a snapshot compares unequal to every plan, so a general issue
                // on the desktop excludes none of them.
                bool named = std::any_of(desktop->bindingResult.issues.begin(), desktop->bindingResult.issues.end(),
                                         [&](const WorkspaceRestoreIssue& issue) {
                                             return issue.snapshotUUID == plan.snapshotUUID;
                                         });
                if (!named) {
                    candidates.push_back(&plan);
                }
            }
        }
    }
    // Gives null when the snapshot has no plan or its plan was filtered out above; both callers
    // have to handle that.
    auto withSnapshot = [&](const Foundation::UUID& snapshotUUID) -> const WorkspaceRestorePlan* {
        for (const auto* plan : candidates) {
            if (plan->snapshotUUID == snapshotUUID) {
                return plan;
            }
        }
        return nullptr;
    };
    auto chosen = [&](const WorkspaceRestorePlan& plan) {
        CoreSupport::Logger::debug("Workspace restore focus selected from frozen plan", "restoreID:",
                                   text(currentRestoreID()), "windowID:", plan.liveWindowID, "snapshotID:",
                                   text(plan.snapshotUUID));
        return std::optional(plan);
    };

    // The profile's own focus window comes first. If it is not among the candidates, the choice
    // falls through to the window order below.
    if (!session.focusSnapshotWasDefault && session.focusSnapshotUUID) {
        if (const auto* plan = withSnapshot(*session.focusSnapshotUUID)) {
            return chosen(*plan);
        }
    }
    // The outer loop runs over the windows, so the runtime's order outranks plan order. With the
    // order 30, 20, 10 and candidates 10 and 20, window 20 is chosen.
    for (CGWindowID windowID : runtime_->restoreWindowOrder()) {
        for (const auto* plan : candidates) {
            if (plan->liveWindowID == windowID) {
                return *plan;
            }
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    if (!session.focusSnapshotUUID) {
        return *candidates.front();
    }
    // Reached when no candidate appears in the window order. A default focus snapshot gets its
    // turn only here; a profile's own one was already tried without success, so it ends at the
    // first candidate.
    const auto* plan = withSnapshot(*session.focusSnapshotUUID);
    return chosen(plan ? *plan : *candidates.front());
}

// The window is taken by value, so the coroutine keeps its own copy to compare against after the
// awaits.
Concurrency::Task<void> WorkspaceRestorer::focusRestoredWindow(AXLiveWindowSnapshot window) {
    CGWindowID windowID = window.windowID;
    std::exception_ptr failure;
    try {
        std::set<CGWindowID> only;
        only.insert(windowID);
        auto reading = runtime_->restoreWindowSnapshots(only);
        auto reread = co_await std::move(reading);
        // Cancellation is checked after the wait and before anything on screen changes, so a
        // cancelled run does not switch desktops or move the focus.
        Concurrency::checkCancellation();

        auto found = std::find_if(reread.begin(), reread.end(),
                                  [&](const AXLiveWindowSnapshot& candidate) { return candidate.windowID == windowID; });
        // The window ID alone does not prove it is the same window. The process ID must match too,
        // and the launch date tells apart two processes that got the same process ID in turn. A
        // window without a Space is also given up, since the code below dereferences its key.
        if (found == reread.end() || found->snapshot.appInfo.pid != window.snapshot.appInfo.pid ||
            found->processLaunchDate != window.processLaunchDate || !found->spaceUUID) {
            CoreSupport::Logger::warning("Workspace restore focus target unavailable", "restoreID:",
                                         text(currentRestoreID()), "windowID:", windowID);
            co_return;
        }
        // From here on the fresh reading is used, because the window may have changed its Space or
        // its full-screen state since the caller's snapshot.
        auto target = *found;
        if (!target.snapshot.isFullScreen) {
            auto shown = runtime_->currentDesktopSpaceUUIDs();
            // The switch is skipped when the Space is already among those currently shown.
            // Full-screen windows bypass this step and go straight to the focus request.
            if (std::find(shown.begin(), shown.end(), *target.spaceUUID) == shown.end()) {
                auto switching = runtime_->switchToSpace(*target.spaceUUID);
                bool switched = co_await std::move(switching);
                Concurrency::checkCancellation();
                // A refused switch is turned into an exception so that it takes the same path as
                // any other failure, and the focus request is not made.
                if (!switched) {
                    throw WorkspaceRestoreError(WorkspaceRestoreError::SpaceSwitchFailed{*target.spaceUUID, ""});
                }
            }
        }
        CoreSupport::Logger::debug("Workspace restore focus requested", "restoreID:", text(currentRestoreID()),
                                   "windowID:", windowID, "spaceUUID:", *target.spaceUUID);
        auto focusing = runtime_->focusWindow(target);
        co_await std::move(focusing);
        co_return;
    } catch (...) {
        // The error is only stored here and judged after the handler, where all failures meet.
        failure = std::current_exception();
    }
    auto normalized = WorkspaceRestoreError::normalized(failure);
    // Two cases end silently: the error itself is a cancellation, or the task was cancelled while
    // something else failed. A switch that fails in a cancelled task therefore logs no warning.
    if (normalized.as<WorkspaceRestoreError::Cancelled>() || Concurrency::isCancelled()) {
        co_return;
    }
    CoreSupport::Logger::warning("Workspace restore focus failed", "restoreID:", text(currentRestoreID()),
                                 "windowID:", windowID, errorText(failure));
}

} // namespace Workspace
