/*
 * Waits for the window that a launch command opens, racing the search against a timer that ends at
 * one shared deadline. The search records the application's existing windows, runs the command,
 * and takes the window the command reports. Without a report it subscribes to the snapshot hub and
 * judges the candidates of each delivered snapshot until one is accepted. The baseline must be
 * complete before the command starts, or the new window could be counted as an old one. Errors
 * travel as values inside the race and are thrown again once both sides have ended.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"
#include "Workspace/Templates/WindowLaunchUtils.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

constexpr const char* newWindowWaitLogFile = "Workspace/WindowLaunchUtils";
constexpr const char* waitFunctionName = "waitForNewWindow(timeout:clock:expectedProcessIdentifier:operation:)";
constexpr const char* pollFunctionName =
    "pollNewWindow(waitID:deadline:clock:expectedProcessIdentifier:launchOperation:)";

// The caller passes its own line and function name, so the log entry points at the place of the
// call and not at this helper.
void logNewWindowWait(const char* function, int line, const Logger::Items& items) {
    Logger::debugAt(items, " ", CoreSupport::LogSite{newWindowWaitLogFile, function, line});
}

// "[a, b]": lists of window numbers and inventory lines in the wait's log lines.
template <class Range> std::string bracketedList(const Range& values) {
    std::string text = "[";
    bool first = true;
    for (const auto& value : values) {
        text += (first ? "" : ", ") + CoreSupport::logDescription(value);
        first = false;
    }
    return text + "]";
}

// Seconds, negative once the deadline has passed.
double secondsUntil(Concurrency::Instant deadline, const Concurrency::ContinuousClock& clock) {
    return Concurrency::toSeconds(deadline - clock.now());
}

// A child of the wait's race ends with a window or an error; the group itself never fails, so the loser's
// cancellation never reaches the caller.
struct NewWindowRaceOutcome {
    // At most one of the two is set; both stay empty only when the race produced no result at all.
    std::optional<WorkspaceLaunchedWindow> window;
    std::exception_ptr error;
};

// The operation is called inside the try, so an error thrown while creating the task is caught
// like one thrown while running it. Taken by value, it lives in this coroutine's frame until the
// awaited task has ended.
template <class Operation> Task<NewWindowRaceOutcome> raceOutcomeOf(Operation operation) {
    NewWindowRaceOutcome outcome;
    try {
        auto running = operation();
        outcome.window = co_await std::move(running);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

Task<WorkspaceLaunchedWindow> WindowLaunchUtils::waitForNewWindow(Concurrency::Duration timeout,
                                                                  Concurrency::ContinuousClock clock,
                                                                  std::optional<std::int32_t> expectedProcessIdentifier,
                                                                  WindowOperation operation) const {
    // Fixed once as a point in time: with a timeout of 10 seconds, a baseline and command that
    // take 4 leave 6 for polling.
    auto deadline = clock.now() + timeout;
    Concurrency::checkCancellation();
    Foundation::UUID waitID;
    logNewWindowWait(waitFunctionName, __LINE__,
                     Logger::items("Workspace restore window wait started", "waitID:", waitID.uuidString(),
                                   "bundleID:", bundleIdentifier, "timeout:", Concurrency::toSeconds(timeout),
                                   "expectedPID:", expectedProcessIdentifier));

    // The children and the launch operation work on this copy, not on the object the wait was
    // called on.
    WindowLaunchUtils utils = *this;
    LaunchOperation launchOperation = [utils, operation, waitID]() {
        return utils.operationTask(operation, waitID);
    };
    auto racing = Concurrency::withTaskGroup<NewWindowRaceOutcome>(
        [utils, waitID, deadline, clock, expectedProcessIdentifier,
         launchOperation](Concurrency::TaskGroup<NewWindowRaceOutcome>& group) -> Task<NewWindowRaceOutcome> {
            auto& pool = Concurrency::GlobalExecutor::shared();
            group.addTask(pool, [utils, waitID, deadline, clock, expectedProcessIdentifier, launchOperation] {
                return raceOutcomeOf([&] {
                    return utils.pollNewWindow(waitID, deadline, clock, expectedProcessIdentifier, launchOperation);
                });
            });
            // The timer never yields a window: it either throws the timeout at the deadline or
            // ends early when the search wins and the group is cancelled.
            group.addTask(pool, [bundleIdentifier = utils.bundleIdentifier, deadline] {
                return raceOutcomeOf([&]() -> Task<WorkspaceLaunchedWindow> {
                    co_await Concurrency::sleepUntil(deadline);
                    throw AppOpenNewWindowError::launchTimeout(bundleIdentifier);
                });
            });
            // Whichever child ends first decides, even with an error: a failed command ends the
            // wait at once and does not sit out the timeout.
            auto first = co_await group.next();
            // The loser is cancelled and has ended before the wait answers.
            group.cancelAll();
            co_await group.drain();
            co_return first ? std::move(*first) : NewWindowRaceOutcome{};
        });
    auto outcome = co_await std::move(racing);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    // Neither window nor error means the group had no first result, which is answered as a
    // cancellation.
    if (!outcome.window) {
        throw Concurrency::CancellationError();
    }
    // A caller cancelled meanwhile does not get the window.
    Concurrency::checkCancellation();
    co_return std::move(*outcome.window);
}

Task<WorkspaceLaunchedWindow> WindowLaunchUtils::pollNewWindow(Foundation::UUID waitID, Concurrency::Instant deadline,
                                                               Concurrency::ContinuousClock clock,
                                                               std::optional<std::int32_t> expectedProcessIdentifier,
                                                               LaunchOperation launchOperation) const {
    // Counts delivered snapshots, so it stays 0 when the command itself reports the window.
    std::int64_t pollCount = 0;
    std::optional<Foundation::UUID> subscriptionID;
    std::optional<WorkspaceLaunchedWindow> found;
    // Held back instead of leaving the function directly, so the closing log line and the
    // unsubscribing below run on success and failure alike.
    std::exception_ptr failure;
    auto timeout = [&] { return AppOpenNewWindowError::launchTimeout(bundleIdentifier); };
    try {
        Concurrency::checkCancellation();
        // The baseline bypasses the hub's throttle and is never handed to subscribers.
        auto capturing = snapshotHub->captureSnapshot();
        auto baseline = co_await std::move(capturing);
        auto baselineInventory = candidateInventory(baseline);
        std::set<CGWindowID> preexisting;
        // Only windows that pass the inventory count as preexisting. One that was not ordered in
        // at this moment is left out and may be accepted later when it appears.
        for (const auto& entry : baselineInventory.entries) {
            preexisting.insert(entry.identity.windowID);
        }
        logNewWindowWait(pollFunctionName, __LINE__,
                         Logger::items("Workspace restore window baseline", "waitID:", waitID.uuidString(),
                                       "bundleID:", bundleIdentifier, "preexistingWindowIDs:",
                                       bracketedList(preexisting), "inventory:",
                                       bracketedList(baselineInventory.lines)));
        Concurrency::checkCancellation();
        // If the baseline used up the time, the command is not started at all.
        if (!(clock.now() < deadline)) {
            throw timeout();
        }
        auto launching = launchOperation();
        auto launched = co_await std::move(launching);
        Concurrency::checkCancellation();
        // A window reported after the deadline is too late as well.
        if (!(clock.now() < deadline)) {
            throw timeout();
        }
        if (launched) {
            // A window reported by the command skips the comparison with the baseline and the
            // accessibility checks.
            found = std::move(launched);
        } else {
            auto subscribing = snapshotHub->subscribe();
            auto subscription = co_await std::move(subscribing);
            // Stored before the deadline check, so a timeout thrown right after it still gives up
            // the subscription.
            subscriptionID = subscription.id;
            if (!(clock.now() < deadline)) {
                throw timeout();
            }
            std::optional<std::vector<std::string>> lastLoggedInventory;
            while (!found) {
                Concurrency::checkCancellation();
                auto snapshot = co_await subscription.stream.next();
                // The stream has ended: a cancelled task reports its cancellation, any other end
                // counts as a timeout.
                if (!snapshot) {
                    Concurrency::checkCancellation();
                    throw timeout();
                }
                Concurrency::checkCancellation();
                ++pollCount;
                // Without Accessibility no new window can be told apart: waiting out the time limit would only put
                // off the permission's error.
                if (!AXIsProcessTrusted()) {
                    throw WorkspaceRestoreError(WorkspaceRestoreError::AccessibilityPermissionMissing{});
                }
                auto inventory = candidateInventory(*snapshot);
                auto entries = inventory.entries;
                // Higher window numbers are tried first: 120, 310 and 205 are judged as 310, 205,
                // 120.
                std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                    return a.identity.windowID > b.identity.windowID;
                });
                for (const auto& entry : entries) {
                    // Candidates are judged one after another and the first accepted one ends the
                    // round, so those behind it get no verdict line.
                    auto judging = judgeCandidate(entry, expectedProcessIdentifier, preexisting, inventory.lines);
                    found = co_await std::move(judging);
                    if (found) {
                        break;
                    }
                }
                // The lines now include the verdicts, so a changed rejection reason is logged even
                // if the windows are the same. The first poll is always logged.
                if (!lastLoggedInventory || *lastLoggedInventory != inventory.lines) {
                    logNewWindowWait(pollFunctionName, __LINE__,
                                     Logger::items("Workspace restore window poll changed", "waitID:",
                                                   waitID.uuidString(), "bundleID:", bundleIdentifier, "poll:",
                                                   pollCount, "remaining:", secondsUntil(deadline, clock),
                                                   "inventory:", bracketedList(inventory.lines)));
                    lastLoggedInventory = inventory.lines;
                }
                // Only a round without a find times out here; a find ends the loop whatever the
                // clock says, though the racing timer may already have answered.
                if (!found && !(clock.now() < deadline)) {
                    throw timeout();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    logNewWindowWait(pollFunctionName, __LINE__,
                     Logger::items("Workspace restore window polling ended", "waitID:", waitID.uuidString(),
                                   "bundleID:", bundleIdentifier, "pollCount:", pollCount, "remaining:",
                                   secondsUntil(deadline, clock)));
    if (subscriptionID) {
        // Leaving the hub is not awaited: the wait answers at once.
        Task<void>::detached([hub = snapshotHub, id = *subscriptionID]() -> Task<void> {
            auto leaving = hub->unsubscribe(id);
            co_await std::move(leaving);
        });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Set whenever no failure was stored: the try block ends normally only with a reported window
    // or an accepted candidate.
    co_return std::move(*found);
}

// Runs the checks that need no other process first and adds one line per verdict. A rejection
// holds for this snapshot only, so a window that is not ready yet is judged again in the next one.
// The set and the lines are references and must outlive the task.
Task<std::optional<WorkspaceLaunchedWindow>>
WindowLaunchUtils::judgeCandidate(WindowLaunchInventoryEntry entry, std::optional<std::int32_t> expectedProcessIdentifier,
                                  const std::set<CGWindowID>& preexisting, std::vector<std::string>& lines) const {
    auto line = "id=" + std::to_string(entry.identity.windowID);
    // Compares the attributed application process, not the owner: a window owned by helper 901
    // under root 640 passes when 640 is expected.
    if (expectedProcessIdentifier && entry.applicationPID != *expectedProcessIdentifier) {
        lines.push_back(line + " rejected=unexpectedAppPID");
        co_return std::nullopt;
    }
    if (preexisting.contains(entry.identity.windowID)) {
        lines.push_back(line + " rejected=preexisting");
        co_return std::nullopt;
    }
    AXUIElementRef element;
    // A failed lookup rejects this candidate and does not end the wait, since the element may be
    // found at a later poll.
    try {
        auto resolving = AXWindowElementLookup::shared()->resolveElement(entry.identity, false);
        element = (co_await std::move(resolving)).element;
    } catch (...) {
        element = nullptr;
    }
    if (!element) {
        lines.push_back(line + " rejected=axLookupFailed");
        co_return std::nullopt;
    }
    std::optional<std::string> reason;
    try {
        // The checks query the other application and can block, so they run on the worker obtained
        // for the owning process while this coroutine is suspended.
        auto worker = WindowTools::WorkerThreadManager::shared()->worker(entry.identity.pid);
        auto checking = worker->enqueueAndWaitThrowing(Foundation::UUID(), 0.0,
                                                       [element] { return rejectionReason(element); });
        reason = co_await std::move(checking);
    } catch (...) {
        // An error during the checks gets the same reason as a failed lookup, so the log does not
        // tell the two apart.
        reason = "axLookupFailed";
    }
    if (reason) {
        lines.push_back(line + " rejected=" + *reason);
        co_return std::nullopt;
    }
    lines.push_back(line + " accepted=inventoryDifference");
    // The result carries the process that owns the window, which can differ from the application
    // process compared above.
    co_return WorkspaceLaunchedWindow{entry.identity.windowID, entry.identity.pid, entry.identity.processLaunchDate,
                                      WorkspaceLaunchedWindow::Source::inventoryDifference};
}

} // namespace Workspace
