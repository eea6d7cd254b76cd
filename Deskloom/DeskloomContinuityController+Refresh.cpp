/*
 * Runs one pass that brings desktops back in line with the connected displays. refresh() compares
 * the live displays with the set known from the last pass, queues the desktops of displays that
 * went away and notes displays that came back. It then hands over to migrateReturnAndRecapture(),
 * which moves queued desktops to the primary display, returns moved ones to their origin and
 * finally renews the cached snapshots. The queues, caches and failure counts are members, so work
 * left by one pass is found by the next. needsDisplayRefresh is cleared here only at the end of a
 * full pass, so a pass that stops early leaves the polling running.
 */
#include "Deskloom/DeskloomContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/IsCancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <algorithm>
#include <cmath>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;
namespace LogItems = SpaceContinuity::LogItems;
using Concurrency::Task;

namespace {
// Relies on both inputs being sorted, which std::set guarantees. {A, B, C} minus {B} gives {A, C};
// the order of the arguments matters, since {B} minus {A, B, C} is empty.
std::set<std::string> continuitySetDifference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
    return result;
}

// Measured from the current date, so a date in the future gives a negative age, which passes every
// "younger than" test in refresh().
double continuitySecondsSince(const Foundation::Date& date) {
    return Foundation::Date::now().timeIntervalSinceReferenceDate - date.timeIntervalSinceReferenceDate;
}
} // namespace

// Only logs; it changes no state. The retry comes from needsDisplayRefresh, which the caller
// leaves set when it returns. Cancellation is an expected end of a pass and is not logged.
void DeskloomContinuityController::deferRefresh(const std::exception_ptr& error) {
    if (Concurrency::isCancelled() || Concurrency::isCancellationError(error)) {
        return;
    }
    Logger::verbose("[SpaceContinuity] automatic refresh deferred", "error:", LogItems::error(error));
}

// Decides whether a failed restore uses up one of a display's attempts. Cancellation and "another
// restore is in progress" say nothing about the display itself, so they are not charged; any other
// error is.
bool DeskloomContinuityController::countsFailure(const std::exception_ptr& error) const {
    if (Concurrency::isCancelled()) {
        return false;
    }
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null,
    // so callers pass an exception they have just caught.
    try {
        std::rethrow_exception(error);
    } catch (const Concurrency::CancellationError&) {
        return false;
    } catch (const Workspace::WorkspaceRestoreError& failure) {
        return failure.as<Workspace::WorkspaceRestoreError::RestoreInProgress>() == nullptr;
    } catch (const VantrelIPC::VantrelIPCError& failure) {
        return failure.value() != VantrelIPC::VantrelIPCError::Case::restoreInProgress;
    } catch (...) {
        return true;
    }
}

Task<void> DeskloomContinuityController::refresh() {
    // 1. Guards.
    if (!isWindowManagementReady() || !isDisplayTopologySettled() || isWorkspaceRestoring() || debounceTask ||
        Concurrency::isCancelled() || recordingMonitor->isCapturing()) {
        // Leaving here touches neither the queues nor needsDisplayRefresh, so a later poll or
        // signal starts over with the same input. A waiting debounce also stops the pass, because
        // its own refresh will follow.
        co_return;
    }
    // 2.
    auto startingGeneration = executionGeneration;
    // 3. Frozen capture.
    if (pendingFrozen) {
        // The frozen capture is taken out of the member before conversion, so one that cannot be
        // converted is not tried again in each later pass.
        auto frozen = std::move(*pendingFrozen);
        pendingFrozen.reset();
        std::optional<Recording> recording;
        try {
            recording = frozen.makeRecording();
        } catch (...) {
            // Without a recording, the cached desktops of these displays may be older than the
            // frozen layout. Dropping them keeps step 13 from queuing outdated desktops, and
            // clearing the date and identifiers keeps the lost capture from counting as a recent
            // recording.
            for (const auto& identifier : frozen.displayOrder()) {
                snapshotsByDisplay.erase(identifier);
            }
            hardwareRecordingDate.reset();
            hardwareRecordedDisplayIdentifiers.clear();
            deferRefresh(std::current_exception());
            co_return;
        }
        // stop(), sleep and the start of a profile restore all raise executionGeneration. A
        // recording that belongs to an earlier generation is dropped instead of being adopted in
        // step 10.
        if (executionGeneration != startingGeneration || isSleeping || Concurrency::isCancelled()) {
            co_return;
        }
        pendingRecording = std::move(recording);
    }
    // 4. System snapshot.
    SpaceContinuitySnapshot snapshot;
    try {
        snapshot = system->captureSnapshot();
    } catch (...) {
        deferRefresh(std::current_exception());
        co_return;
    }
    // 5. Display names.
    for (const auto& screen : NSScreen::screens()) {
        displayNames[WindowTools::displayIdentifier(*screen)] = screen->localizedName();
    }
    // 6. Live set.
    std::set<std::string> snapshotSet;
    for (const auto& display : snapshot.displays) {
        snapshotSet.insert(display.displayIdentifier);
    }
    // The set confirmed by the connection monitor takes precedence. The snapshot's own displays
    // serve only until a confirmed set exists, and then the check below passes trivially.
    auto liveSet = confirmedDisplayIdentifiers ? *confirmedDisplayIdentifiers : snapshotSet;
    // The snapshot may show fewer displays than are confirmed, but not more. With {A} confirmed
    // and {A, B} in the snapshot, B is not confirmed yet and the pass waits; with {A, B} confirmed
    // and {A} in the snapshot it goes on.
    if (!std::includes(liveSet.begin(), liveSet.end(), snapshotSet.begin(), snapshotSet.end())) {
        co_return;
    }
    // 7. Wake recovery.
    if (wakeRecoveryDeadline) {
        // After a wake, displays may come back one at a time. If {A, B} was known and only {A} is
        // live, the pass waits until B appears or the deadline passes; only then can B be treated
        // as lost. With no known set there is nothing to wait for.
        bool allBack = !connectedDisplayIdentifiers ||
                       std::includes(liveSet.begin(), liveSet.end(), connectedDisplayIdentifiers->begin(),
                                     connectedDisplayIdentifiers->end());
        if (!allBack && *wakeRecoveryDeadline > Concurrency::ContinuousClock::now()) {
            co_return;
        }
        wakeRecoveryDeadline.reset();
    }
    // 8. Hold for a fresh hardware recording.
    if (!signalsOverride && pendingRecording && connectedDisplayIdentifiers && *connectedDisplayIdentifiers == liveSet &&
        confirmedDisconnections.empty() && hardwareRecordingDate &&
        continuitySecondsSince(*hardwareRecordingDate) < recordingHoldSeconds) {
        // A recording has arrived but the connected set is unchanged and no disconnection is
        // confirmed, so the connection signal may still be on its way. Going on would adopt the
        // recording and clear its date in step 13 before that signal could make use of them. The
        // wait ends once the recording is recordingHoldSeconds old.
        co_return;
    }
    // 9. Ledger.
    try {
        // Must come before the ledger is read in steps 10 to 15. On failure the pending recording
        // is still in place for the next pass.
        continuity->reconcileMigrations();
    } catch (...) {
        deferRefresh(std::current_exception());
        co_return;
    }
    // 10. Adopt the pending recording.
    if (pendingRecording) {
        const auto& migrations = continuity->migrations();
        // UUIDs of all desktops in the recording, over all displays, so that resolveOrigin() can
        // take the whole recording into account and not just the desktop at hand.
        std::set<std::string> recordedUUIDs;
        for (const auto& desktop : pendingRecording->desktops) {
            recordedUUIDs.insert(desktop.space.uuid);
        }
        std::vector<std::pair<std::string, DesktopOrigin>> pairs;
        for (const auto& migration : migrations) {
            pairs.emplace_back(migration.desktopUUID, migration.origin);
        }
        auto index = originIndex(pairs);
        // Walks the display order instead of the desktops, so a display recorded without desktops
        // gets an empty list that replaces its older cache.
        for (const auto& identifier : pendingRecording->displayOrder) {
            std::vector<DesktopSnapshot> desktops;
            for (const auto& desktop : pendingRecording->desktops) {
                if (desktop.displayIdentifier == identifier) {
                    desktops.push_back(resolveOrigin(desktop, index, migrations, recordedUUIDs, identifier));
                }
            }
            snapshotsByDisplay[identifier] = std::move(desktops);
        }
        // Step 13 walks this order to queue lost displays, so they are queued in the order the
        // recording listed them.
        connectedDisplayOrder = pendingRecording->displayOrder;
        pendingRecording.reset();
    }
    // 11. Recent recording: the whole seconds of its window plus 5, never under 5.
    double recentLimit =
        std::max(5.0, std::floor(Concurrency::toSeconds(recordingRecoveryDuration)) + 5.0);
    // With a recovery duration of 7.5 seconds the limit is floor(7.5) + 5 = 12, so an age of 11.9
    // seconds is recent and 12 is not.
    bool recentRecording = hardwareRecordingDate && continuitySecondsSince(*hardwareRecordingDate) < recentLimit;
    // 12. Rehome.
    if (!isReconcilingWake || recentRecording) {
        // During wake reconciliation desktops are rehomed only when a recent recording backs it.
        // An error ends the pass before step 13 commits the new display set, so the next pass
        // still sees the same connection change.
        std::exception_ptr failure;
        try {
            co_await rehomeMisassignedDesktops(snapshot);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            deferRefresh(failure);
            co_return;
        }
    }
    // 13. Connection reconciliation and commit.
    if (!connectedDisplayIdentifiers || *connectedDisplayIdentifiers != liveSet || !configurationGeneration ||
        *configurationGeneration != snapshot.configurationGeneration) {
        // Failure counts apply to one display set and configuration. When either changes, or on
        // the first pass, displays that had reached their limit get a fresh start.
        attempts.clear();
    }
    if (connectedDisplayIdentifiers) {
        auto lost = continuitySetDifference(*connectedDisplayIdentifiers, liveSet);
        if (!signalsOverride) {
            std::set<std::string> confirmed;
            // Absence from the live set is not enough; the disconnection must be confirmed too.
            // With {A, B, C} known, {A} live and only B confirmed, lost becomes {B}, and the
            // desktops of C are not queued.
            std::set_intersection(lost.begin(), lost.end(), confirmedDisconnections.begin(),
                                  confirmedDisconnections.end(), std::inserter(confirmed, confirmed.end()));
            lost = std::move(confirmed);
        }
        auto added = continuitySetDifference(liveSet, *connectedDisplayIdentifiers);
        for (const auto& identifier : connectedDisplayOrder) {
            if (!lost.contains(identifier)) {
                continue;
            }
            // After a wake the cache may describe the layout from before the sleep. Unless a
            // recent recording names the display, its cache is dropped and nothing is queued for
            // migration.
            if (isReconcilingWake && !(recentRecording && hardwareRecordedDisplayIdentifiers.contains(identifier))) {
                Logger::debug("[SpaceContinuity] wake rebased without migration", "display:", identifier, "reason:",
                              "no recording for this hardware transition");
                snapshotsByDisplay.erase(identifier);
                continue;
            }
            auto cached = snapshotsByDisplay.find(identifier);
            if (cached != snapshotsByDisplay.end() && !cached->second.empty()) {
                // Copied, not moved: the cache stays until the migration succeeds. A newer entry
                // replaces an older one for the same display, while the order list below takes
                // each identifier once and keeps its first position.
                pendingDisconnections[identifier] = cached->second;
                if (std::find(pendingDisplayOrder.begin(), pendingDisplayOrder.end(), identifier) ==
                    pendingDisplayOrder.end()) {
                    pendingDisplayOrder.push_back(identifier);
                }
            } else {
                Logger::warning("[SpaceContinuity] disconnected display has no cached desktops", "display:",
                                identifier);
            }
        }
        auto origins = migrationOrigins(continuity->migrations());
        for (const auto& identifier : added) {
            auto queued = pendingDisconnections.find(identifier);
            // A display is back while its desktops are still queued. If none of their origins is
            // in the ledger, nothing was moved and the queue entry can go; if at least one is, the
            // entry stays for the later steps.
            bool anyMoved = queued != pendingDisconnections.end() &&
                            std::any_of(queued->second.begin(), queued->second.end(), [&](const DesktopSnapshot& d) {
                                return std::find(origins.begin(), origins.end(), d.origin) != origins.end();
                            });
            if (!anyMoved) {
                pendingDisconnections.erase(identifier);
                removeIdentifier(identifier, pendingDisplayOrder);
            }
            for (const auto& migration : continuity->migrations()) {
                if (migration.origin.displayIdentifier == identifier) {
                    pendingRecoveries.insert(identifier);
                    break;
                }
            }
        }
        if (!lost.empty() || !added.empty()) {
            Logger::debug("[SpaceContinuity] display connections changed", "disconnected:", LogItems::list(lost),
                          "connected:", LogItems::list(added));
        }
        // Confirmations are used up once their display leaves the known set. This has to happen
        // before connectedDisplayIdentifiers is overwritten below, as the difference would then be
        // empty.
        for (const auto& identifier : continuitySetDifference(*connectedDisplayIdentifiers, liveSet)) {
            confirmedDisconnections.erase(identifier);
        }
    }
    // Commits the change: the next pass compares against this set and will not detect the same
    // loss again. From here on the work survives only in the pending queues.
    connectedDisplayIdentifiers = liveSet;
    isReconcilingWake = false;
    hardwareRecordingDate.reset();
    hardwareRecordedDisplayIdentifiers.clear();
    // Covers every live display with desktops in the ledger, not just newly added ones, so a
    // return that was cut short earlier is taken up again.
    for (const auto& migration : continuity->migrations()) {
        if (liveSet.contains(migration.origin.displayIdentifier)) {
            pendingRecoveries.insert(migration.origin.displayIdentifier);
        }
    }
    configurationGeneration = snapshot.configurationGeneration;
    connectedDisplayOrder = displayIdentifiers(snapshot.displays);

    // Both arguments are passed by value, so the coroutine owns them across its suspensions.
    co_await migrateReturnAndRecapture(std::move(snapshot), std::move(liveSet));
}

// Works off the queues refresh() has filled. Each co_await lets other main actor work run,
// including signals that change the members, so conditions are checked again after suspensions
// instead of being carried over.
Task<void> DeskloomContinuityController::migrateReturnAndRecapture(SpaceContinuitySnapshot snapshot,
                                                                   std::set<std::string> liveSet) {
    // After a counted failure that leaves the display below its limit, the polling retries.
    bool retryPending = false;

    // 14. Migration. Displays at their failure limit stay queued but sit out; the others still migrate, and the
    // pass always goes on to the return and the re-capture.
    auto queuedOrder = identifiersWithPendingDisconnections(pendingDisplayOrder);
    std::vector<std::string> pendingOrder;
    for (const auto& identifier : queuedOrder) {
        if (isWithinReturnAttempts({identifier})) {
            pendingOrder.push_back(identifier);
        }
    }
    auto pendingDesktops = pendingSnapshots(pendingOrder);
    if (!pendingDesktops.empty()) {
        // Shared with the restore operation, which runs while this coroutine is suspended. The
        // target is set beforehand; the sources are read only after success.
        auto cells = std::make_shared<MigrationCells>();
        cells->target = snapshot.primaryDisplayIdentifier;
        std::optional<DesktopRestoreResult> result;
        std::exception_ptr failure;
        try {
            result = co_await performRestore(
                migrationOperation(executionGeneration, pendingDesktops, pendingOrder, cells));
        } catch (...) {
            failure = std::current_exception();
        }
        if (result) {
            // Success clears all traces of the source display. Leaving its cache would let a later
            // disconnection queue desktops that have already moved.
            for (const auto& identifier : pendingOrder) {
                pendingDisconnections.erase(identifier);
                snapshotsByDisplay.erase(identifier);
                attempts.erase(identifier);
                bool movedFromIt = std::any_of(result->desktops.begin(), result->desktops.end(),
                                               [&](const DesktopMigration& m) {
                                                   return m.origin.displayIdentifier == identifier;
                                               });
                // The display came back while its desktops were still being moved away. Queuing it
                // here lets step 15 return them in this same pass.
                if (liveSet.contains(identifier) && movedFromIt) {
                    pendingRecoveries.insert(identifier);
                }
            }
            removeIdentifiers(pendingDisplayOrder, pendingOrder);
            Logger::debug("[SpaceContinuity] automatic migration completed", "sourceDisplays:",
                          LogItems::list(pendingOrder), "desktopUUIDs:",
                          LogItems::list(migrationDesktopUUIDs(result->desktops)));
            for (const auto& source : cells->sources) {
                postRestoreSucceeded(source, cells->target);
            }
        } else {
            if (!countsFailure(failure)) {
                // An uncounted failure ends the pass with the queue intact and no attempt charged;
                // polling picks it up again.
                co_return;
            }
            // The batch fails as a whole, so each display in it is charged one attempt.
            for (const auto& identifier : pendingOrder) {
                attempts[identifier] += 1;
            }
            Logger::warning("[SpaceContinuity] automatic migration failed", "sourceDisplays:",
                            LogItems::list(pendingOrder), "error:", LogItems::error(failure));
            // True while at least one display of the batch may try again. If all have reached
            // their limit, the migration no longer keeps the polling alive.
            retryPending = std::any_of(pendingOrder.begin(), pendingOrder.end(), [&](const std::string& identifier) {
                return isWithinReturnAttempts({identifier});
            });
        }
    }

    // 15. Return.
    auto targets = sortedIdentifiers(displaysWithMigrations(pendingRecoveries, liveSet));
    for (const auto& target : targets) {
        // Checked for each target, since the previous return was awaited and the state may have
        // changed meanwhile.
        if (!isDisplayTopologySettled() || isWorkspaceRestoring() || Concurrency::isCancelled()) {
            co_return;
        }
        SpaceContinuitySnapshot fresh;
        try {
            // The snapshot from refresh() may be outdated by the migration above or by the
            // previous return, so each target is checked against a new one.
            fresh = system->captureSnapshot();
        } catch (...) {
            deferRefresh(std::current_exception());
            co_return;
        }
        // Looks for desktops that belong to the target but still wait in a queue. If a desktop
        // from A sat on B when B was lost, the return to A waits until B's queue has been
        // migrated.
        bool queuedElsewhere = false;
        for (const auto& [identifier, queued] : pendingDisconnections) {
            for (const auto& desktop : queued) {
                queuedElsewhere = queuedElsewhere || desktop.origin.displayIdentifier == target;
            }
        }
        auto counted = attempts.find(target);
        // Skipping starts above the maximum: a count equal to maximumCountedFailures still gets a
        // try. A skipped target stays in pendingRecoveries.
        if (fresh.display(target) == nullptr || queuedElsewhere ||
            (counted != attempts.end() && counted->second > maximumCountedFailures)) {
            continue;
        }
        auto sources = std::make_shared<std::vector<std::string>>();
        std::optional<DesktopRestoreResult> result;
        std::exception_ptr failure;
        try {
            result = co_await performRestore(returnOperation(target, sources));
        } catch (...) {
            failure = std::current_exception();
        }
        if (result) {
            attempts.erase(target);
            pendingRecoveries.erase(target);
            pendingDisconnections.erase(target);
            removeIdentifier(target, pendingDisplayOrder);
            Logger::debug("[SpaceContinuity] automatic return completed", "originDisplay:", target, "desktopUUIDs:",
                          LogItems::list(migrationDesktopUUIDs(result->desktops)));
            // A return may succeed without moving anything; listeners are told only when desktops
            // did move.
            if (!result->desktops.empty()) {
                for (const auto& source : *sources) {
                    postRestoreSucceeded(source, target);
                }
            }
        } else {
            if (!countsFailure(failure)) {
                co_return;
            }
            int count = (attempts[target] += 1);
            Logger::warning("[SpaceContinuity] automatic return failed", "originDisplay:", target, "attempt:", count,
                            "error:", LogItems::error(failure));
        }
    }

    // 16. Desktop snapshot refresh.
    if (debounceTask || pendingRecording || pendingFrozen) {
        // A newer layout is already waiting, and storing the current desktops could overwrite the
        // cache it needs. The pass that handles it does the re-capture.
        co_return;
    }
    if (!signalsOverride) {
        auto screens = NSScreen::screens();
        // The first screen is dereferenced as a separate argument, so an empty list has to be
        // excluded.
        if (!screens.empty()) {
            recordingMonitor->update(recordingScreens(screens, *screens.front()), true);
        }
    }
    if (!co_await recaptureDesktops()) {
        co_return;
    }
    // Reaching this point is not enough: any request or layout that arrived during the re-capture
    // keeps the flag set. Once it is cleared, the polling task ends at its next tick.
    if (!retryPending && isDisplayTopologySettled() && !isWorkspaceRestoring() && !Concurrency::isCancelled() &&
        !needsRefresh && !debounceTask && !pendingRecording) {
        needsDisplayRefresh = false;
    }
}

// Renews the cache display by display. False means the run was interrupted and the caller must not
// treat the pass as complete; displays handled before that keep their new snapshots. A failure on
// one display keeps its old snapshots and does not make the result false.
Task<bool> DeskloomContinuityController::recaptureDesktops() {
    SpaceContinuitySnapshot fresh;
    try {
        fresh = system->captureSnapshot();
    } catch (...) {
        deferRefresh(std::current_exception());
        co_return false;
    }
    for (const auto& display : fresh.displays) {
        if (!isDisplayTopologySettled() || isWorkspaceRestoring() || Concurrency::isCancelled()) {
            co_return false;
        }
        std::optional<std::vector<DesktopSnapshot>> captured;
        std::exception_ptr failure;
        try {
            captured = co_await continuity->captureDesktops(display.displayIdentifier);
            // Turns a cancellation that arrived during the capture into a failure, so the captured
            // desktops are not stored.
            Concurrency::checkCancellation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (Concurrency::isCancelled() || Concurrency::isCancellationError(failure)) {
                co_return false;
            }
            Logger::verbose("[SpaceContinuity] keeping previous desktop snapshots", "display:",
                            display.displayIdentifier, "error:", LogItems::error(failure));
            continue;
        }
        // The capture suspended, so the layout may have changed under it. Such a result is
        // discarded before it can replace the cached one.
        if (!isDisplayTopologySettled() || isWorkspaceRestoring() || pendingRecording || debounceTask) {
            co_return false;
        }
        snapshotsByDisplay[display.displayIdentifier] = std::move(*captured);
    }
    co_return true;
}

} // namespace Deskloom
