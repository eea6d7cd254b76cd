/*
 * Brings migrated desktops back to the display they came from. returnDesktops reconciles the
 * ledger, collects a snapshot per entry of that origin, picks destinations on the origin display
 * and hands both lists to migrateDesktops; verifyReturn then checks the outcome and erases the
 * entries. Candidates, snapshots, destinations and results are matched by index, so their order
 * must stay in step. Until verification succeeds, the ledger, pendingTransfers_ and
 * pendingReturnOrder_ keep what a second attempt needs. rehomeDesktops ends a migration the other
 * way, by making the new place the home.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using Concurrency::Task;

namespace {

// The largest value, so that something missing from a list compares after whatever is in it.
constexpr std::size_t notInReturnOrder = std::numeric_limits<std::size_t>::max();

template <class List, class Value> std::size_t returnOrderPosition(const List& list, const Value& value) {
    auto found = std::find(list.begin(), list.end(), value);
    return found == list.end() ? notInReturnOrder : static_cast<std::size_t>(found - list.begin());
}

// Whether `a` goes back before `b`: the order a failed return stored, else the recorded positions, else where
// the desktops stand now.
bool returnsBefore(const DesktopMigration& a, const DesktopMigration& b,
                   const std::vector<DesktopOrigin>* storedOrder, const std::vector<std::string>& liveKeys) {
    if (storedOrder) {
        auto positionA = returnOrderPosition(*storedOrder, a.origin);
        // An origin missing from the stored order goes before nothing, while a listed one goes
        // before it. Two missing origins do not precede each other and so keep their incoming
        // order.
        return positionA != notInReturnOrder && positionA < returnOrderPosition(*storedOrder, b.origin);
    }
    // Recorded positions decide only when both are known; with -1 on either side the live order is
    // used for the pair.
    if (a.origin.spaceIndex >= 0 && b.origin.spaceIndex >= 0) {
        return a.origin.spaceIndex < b.origin.spaceIndex;
    }
    return returnOrderPosition(liveKeys, a.desktopUUID) < returnOrderPosition(liveKeys, b.desktopUUID);
}

// Stable whatever the rules give for a pair: each entry goes after everything before it that it does not
// precede.
void sortByReturnOrder(std::vector<DesktopMigration>& entries, const std::vector<DesktopOrigin>* storedOrder,
                       const std::vector<std::string>& liveKeys) {
    // The rules can form a circle, which std::sort does not allow. Take A with index 0, B with
    // index 1 and C with -1, standing live as B, C, A: A precedes B by index, B precedes C and C
    // precedes A by live order. Inserting one by one still ends with a definite result.
    std::vector<DesktopMigration> sorted;
    for (auto& entry : entries) {
        auto at = sorted.end();
        // Walks back from the end and stops at the first entry that this one does not precede, so
        // ties keep their incoming order.
        while (at != sorted.begin() && returnsBefore(entry, *(at - 1), storedOrder, liveKeys)) {
            --at;
        }
        sorted.insert(at, std::move(entry));
    }
    entries = std::move(sorted);
}

} // namespace

Task<DesktopRestoreResult> SpaceContinuityController::rehomeDesktops(std::vector<DesktopSnapshot> desktops,
                                                                     std::string targetDisplayIdentifier) {
    auto context = SpaceContinuityLog::restoreDesktopsContext(targetDisplayIdentifier, desktops.size());
    return SpaceContinuityLog::withOperation(
        SpaceContinuityLog::rehomeDesktopsOperation, std::move(context),
        [this, desktops = std::move(desktops), targetDisplayIdentifier]() {
            // With true, placeDesktops erases the entries of these desktops once they are placed,
            // so a later return of the origin display no longer finds them.
            return placeDesktops(desktops, targetDisplayIdentifier, true);
        });
}

Task<DesktopRestoreResult> SpaceContinuityController::returnDesktops(std::string originDisplayIdentifier) {
    return SpaceContinuityLog::withOperation(
        SpaceContinuityLog::returnDesktopsOperation,
        SpaceContinuityLog::returnDesktopsContext(originDisplayIdentifier),
        [this, origin = originDisplayIdentifier]() -> Task<DesktopRestoreResult> {
            // Held until verifyReturn has finished, since that call is awaited inside this
            // coroutine.
            auto lock = lockDisplay(origin, true);
            // Has to run before the candidates are copied: it refreshes the desktop keys and
            // displays that the steps below work with.
            reconcileMigrations();
            auto snapshot = system_->captureSnapshot();
            // Spaces of all displays in snapshot order. returnsBefore falls back on it when a
            // recorded index is missing.
            std::vector<std::string> liveKeys;
            for (const auto& display : snapshot.displays) {
                for (const auto& space : display.spaces) {
                    liveKeys.push_back(space.uuid());
                }
            }

            std::vector<DesktopMigration> candidates;
            for (const auto& entry : migrations_) {
                if (entry.origin.displayIdentifier != origin) {
                    continue;
                }
                // A desktop still being made for a restore that runs now is not ours to take.
                bool inFlight = entry.phase == DesktopMigration::Phase::planned &&
                                entry.targetDisplayIdentifier != origin &&
                                lockedDisplayIdentifiers_.count(entry.targetDisplayIdentifier) != 0;
                // An entry planned onto the origin display itself is still a candidate: the lock
                // on that display is the one this run holds.
                if (!inFlight) {
                    candidates.push_back(entry);
                }
            }
            // Present when an earlier return of this display got as far as migrateDesktops but was
            // not verified. Reusing its order sends the desktops back in the same sequence.
            auto stored = pendingReturnOrder_.find(origin);
            sortByReturnOrder(candidates, stored == pendingReturnOrder_.end() ? nullptr : &stored->second,
                              liveKeys);
            if (candidates.empty()) {
                co_return DesktopRestoreResult{};
            }
            auto originDisplay = display(origin);

            std::vector<DesktopSnapshot> returning;
            std::vector<DesktopMigration> kept;
            std::vector<DesktopMigration> stale;
            for (const auto& candidate : candidates) {
                auto collected = co_await collectReturnSnapshot(candidate);
                co_await Concurrency::MainActor::hop();
                // An empty result means that no desktop was left to capture. An error thrown while
                // collecting is different: it ends the whole return before an entry is dropped.
                if (collected) {
                    // returning and kept grow together, so index i names the same desktop in both
                    // from here on.
                    returning.push_back(std::move(*collected));
                    kept.push_back(candidate);
                } else {
                    stale.push_back(candidate);
                }
            }
            // An entry with nothing left anywhere to take back would fail every return of the display.
            if (!stale.empty()) {
                for (const auto& entry : stale) {
                    Logger::warning("[SpaceContinuity] migration without a desktop dropped from return",
                                    "operationID:", SpaceContinuityLog::currentOperationID(),
                                    "migrationID:", entry.id.uuidString(),
                                    "origin:", entry.origin.description(), "desktopUUID:", entry.desktopUUID,
                                    "phase:", std::string(DesktopMigration::rawValue(entry.phase)));
                    std::erase_if(migrations_,
                                  [&](const DesktopMigration& other) { return other.id == entry.id; });
                    pendingTransfers_.erase(entry.origin);
                }
                persistMigrations();
            }
            candidates = std::move(kept);
            if (candidates.empty()) {
                co_return DesktopRestoreResult{};
            }

            // Desktops the origin display needs. A recorded index beyond what the display can hold after this
            // return is no position at all (only a damaged ledger has one): the candidate's place decides.
            auto regular = originDisplay.regularDesktops();
            // With 2 desktops on the display and 2 candidates the bound is 4: a recorded index of
            // 3 is used, while 4 turns into -1 and the candidate's place in the list is taken
            // instead.
            auto bound = static_cast<std::int64_t>(regular.size() + candidates.size());
            auto recordedIndex = [&](const DesktopMigration& entry) {
                auto index = entry.origin.spaceIndex;
                return index >= 0 && index < bound ? index : -1;
            };
            // A desktop that still exists under its original key is the preferred destination,
            // whatever index was recorded. regular is captured by reference, so desktops created
            // below are searched too.
            auto surviving = [&](const DesktopMigration& entry) -> std::optional<WindowTools::DisplaySpace> {
                for (const auto& desktop : regular) {
                    if (desktop.uuid() == entry.origin.spaceUUID) {
                        return desktop;
                    }
                }
                return std::nullopt;
            };
            // Stays empty when the original desktops all survive, and then nothing is created.
            // With 1 desktop on the display and two lost candidates recorded at 1 and 2, needed
            // rises to 3 and the loop below creates 2 desktops.
            std::optional<std::int64_t> needed;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (surviving(candidates[i])) {
                    continue;
                }
                auto index = recordedIndex(candidates[i]);
                auto n = index >= 0 ? index : static_cast<std::int64_t>(i);
                needed = std::max(needed.value_or(0), n + 1);
            }
            while (needed && static_cast<std::int64_t>(regular.size()) < *needed) {
                Concurrency::checkCancellation();
                regular.push_back(co_await system_->createDesktop(origin));
                co_await Concurrency::MainActor::hop();
            }

            std::vector<WindowTools::DisplaySpace> destinations;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                auto destination = surviving(candidates[i]);
                if (!destination) {
                    auto index = recordedIndex(candidates[i]);
                    // In range because the loop above extended regular to at least this index plus
                    // one.
                    destination =
                        regular[static_cast<std::size_t>(index >= 0 ? index : static_cast<std::int64_t>(i))];
                }
                // Two candidates can meet here, for instance when one survives at index 1 and
                // another was recorded at index 1. Merging them would mix their windows, so the
                // return stops before a window moves.
                bool taken = std::any_of(destinations.begin(), destinations.end(), [&](const auto& other) {
                    return other.uuid() == destination->uuid();
                });
                if (taken) {
                    throw SpaceContinuityError::conflictingSnapshots();
                }
                destinations.push_back(*destination);
            }
            std::vector<DesktopOrigin> returningOrigins;
            for (const auto& candidate : candidates) {
                returningOrigins.push_back(candidate.origin);
            }
            // After an earlier attempt an entry's desktopUUID may already name its destination on
            // the origin display, so the entries of this return are exempt from the check below.
            auto isReturning = [&](const DesktopOrigin& other) {
                return std::find(returningOrigins.begin(), returningOrigins.end(), other) !=
                       returningOrigins.end();
            };
            for (const auto& destination : destinations) {
                for (const auto& entry : migrations_) {
                    // The desktop holds a migrated desktop of another display.
                    if (entry.desktopUUID == destination.uuid() && !isReturning(entry.origin)) {
                        throw SpaceContinuityError::conflictingSnapshots();
                    }
                }
            }

            // A window about to be moved may already sit on a destination, for example after a
            // partial attempt. It must not also be listed as staying, or it would appear in two
            // placements.
            std::unordered_set<SpaceContinuityWindowIdentity> moving;
            for (const auto& desktop : returning) {
                for (const auto& window : desktop.windows) {
                    moving.insert(window.identity);
                }
            }
            std::vector<WindowPlacement> preserved;
            for (const auto& destination : destinations) {
                auto captured = co_await system_->captureDesktop(destination.uuid());
                co_await Concurrency::MainActor::hop();
                std::vector<DesktopSnapshot::Window> staying;
                for (const auto& window : captured.windows) {
                    if (moving.count(window.identity) == 0) {
                        staying.push_back(window);
                    }
                }
                // Windows that already live on the destinations are passed along, so that
                // migrateDesktops stabilizes them together with the returned ones.
                preserved.push_back(WindowPlacement{std::move(staying), captured.space, origin});
            }
            validateDesktopSnapshots(returning);
            // Stored before the migration, which rewrites desktopUUID in the entries and with it
            // the live order. If the run fails, the next one sorts by this list; verifyReturn
            // erases it on success.
            pendingReturnOrder_[origin] = returningOrigins;

            std::vector<SpaceContinuitySpaceReference> reused;
            for (const auto& destination : destinations) {
                reused.push_back({destination.uuid(), destination.id64});
            }
            // The 0 matters by being present, which marks the run as a return; as the list of
            // reused desktops is not empty here, targets are checked for being on the display and
            // not for their position. returning is passed as a copy because verifyReturn needs it
            // afterwards.
            auto result =
                co_await migrateDesktops(returning, origin, 0, std::move(reused), std::move(preserved));
            co_return co_await verifyReturn(origin, std::move(returning), std::move(returningOrigins),
                                            std::move(result));
        });
}

// Last stage of a return: stabilizes the returned windows once more, confirms that their desktops
// are on the origin display, and only then forgets the migration. If it throws before that, the
// entries stay in the returning phase and the next return can start from them.
Task<DesktopRestoreResult>
SpaceContinuityController::verifyReturn(std::string origin, std::vector<DesktopSnapshot> returned,
                                        std::vector<DesktopOrigin> returningOrigins,
                                        DesktopRestoreResult result) {
    co_await Concurrency::MainActor::hop();
    auto originDisplay = display(origin);
    std::vector<WindowPlacement> placements;
    // Entry i belongs to snapshot i because migrateDesktops builds its result in the order of the
    // desktops it was given. The smaller size bounds the loop should an entry be absent.
    for (std::size_t i = 0; i < std::min(returned.size(), result.desktops.size()); ++i) {
        const auto& entry = result.desktops[i];
        auto space =
            std::find_if(originDisplay.spaces.begin(), originDisplay.spaces.end(), [&](const auto& listed) {
                return listed.type == 0 && listed.uuid() == entry.desktopUUID;
            });
        if (space == originDisplay.spaces.end()) {
            throw SpaceContinuityError::spaceUnavailable(entry.desktopUUID);
        }
        placements.push_back(WindowPlacement{returned[i].windows, {space->uuid(), space->id64}, origin});
    }
    co_await stabilizeWindows(std::move(placements), "returnCompleted");
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();

    std::set<std::string> present;
    // Read again, because the layout may have changed during the await above.
    for (const auto& desktop : display(origin).regularDesktops()) {
        present.insert(desktop.uuid());
    }
    std::vector<std::string> returnedKeys;
    for (const auto& entry : result.desktops) {
        if (present.count(entry.desktopUUID) == 0) {
            throw SpaceContinuityError::verificationTimedOut();
        }
        returnedKeys.push_back(entry.desktopUUID);
    }
    // Erased by origin, not by desktop key, since the migration has given the entries new keys.
    // The pending transfers and the stored order go with them, so that no later return resumes a
    // finished one.
    std::erase_if(migrations_, [&](const DesktopMigration& entry) {
        return std::find(returningOrigins.begin(), returningOrigins.end(), entry.origin) !=
               returningOrigins.end();
    });
    persistMigrations();
    for (const auto& returningOrigin : returningOrigins) {
        pendingTransfers_.erase(returningOrigin);
    }
    pendingReturnOrder_.erase(origin);
    Logger::debug("[SpaceContinuity] return verified",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "originDisplay:", origin,
                  "returnedUUIDs:", LogItems::list(returnedKeys));
    co_return result;
}

// MARK: - Return snapshot

Task<DesktopSnapshot> SpaceContinuityController::returnSnapshot(DesktopMigration migration) {
    // Gathers in the same way as a full return, but a missing desktop is an error here, where
    // returnDesktops drops the entry and goes on.
    auto collected = co_await collectReturnSnapshot(migration);
    if (!collected) {
        throw SpaceContinuityError::spaceUnavailable(migration.desktopUUID);
    }
    co_return std::move(*collected);
}

// Builds the snapshot that goes back from wherever the windows are now. After an interrupted
// transfer they can be spread over its sources, its target and desktops they were moved to since,
// so several desktops are captured and merged into one. Returns nothing when none of those
// desktops exists.
Task<std::optional<DesktopSnapshot>>
SpaceContinuityController::collectReturnSnapshot(DesktopMigration migration) {
    co_await Concurrency::MainActor::hop();
    auto snapshot = system_->captureSnapshot();
    // The entry's own desktop and the sources of its transfer. Whatever windows stand on these
    // belong to the return, including ones opened after the transfer was recorded.
    std::set<std::string> baseKeys;
    std::vector<DesktopSnapshot::Window> transferWindows;
    if (auto transfer = pendingTransfers_.find(migration.origin); transfer != pendingTransfers_.end()) {
        for (const auto& source : transfer->second.sources) {
            baseKeys.insert(source.uuid);
        }
        transferWindows = transfer->second.windows;
    }
    baseKeys.insert(migration.desktopUUID);
    std::unordered_set<SpaceContinuityWindowIdentity> transferIdentities;
    for (const auto& window : transferWindows) {
        transferIdentities.insert(window.identity);
    }

    // Besides the desktops of the transfer, every regular desktop where one of its windows sits now. Sorted
    // as text: a window found on two of them keeps the record of the later one.
    std::set<std::string> keys = baseKeys;
    for (const auto& window : transferWindows) {
        if (window.isSharedAcrossDesktops) {
            continue;
        }
        if (auto spaces = system_->windowSpaceIDs(window.identity)) {
            for (const auto& display : snapshot.displays) {
                for (const auto& space : display.spaces) {
                    if (space.type == 0 && spaces->count(space.id64) != 0) {
                        keys.insert(space.uuid());
                    }
                }
            }
        }
    }
    auto isRegularDesktop = [&](const std::string& key) {
        return std::any_of(snapshot.displays.begin(), snapshot.displays.end(),
                           [&](const auto& display) { return display.regularDesktop(key).has_value(); });
    };

    std::vector<DesktopSnapshot> captured;
    std::unordered_map<SpaceContinuityWindowIdentity, DesktopSnapshot::Window> windows;
    for (const auto& key : keys) {
        Concurrency::checkCancellation();
        // A source may have been removed by an earlier attempt, and there is nothing to capture
        // for it.
        if (!isRegularDesktop(key)) {
            continue;
        }
        auto desktop = co_await system_->captureDesktop(key);
        co_await Concurrency::MainActor::hop();
        for (const auto& window : desktop.windows) {
            // A desktop outside the transfer gives up only the transfer's windows. If window 12
            // was dragged to a desktop that also holds window 40, window 12 goes back and 40
            // stays.
            if (baseKeys.count(key) != 0 || transferIdentities.count(window.identity) != 0) {
                windows.insert_or_assign(window.identity, window);
            }
        }
        captured.push_back(std::move(desktop));
    }
    // Supplies the space, display and visible size of the merged snapshot. If the entry's own
    // desktop is gone, the first captured one stands in, which is the lowest key in text order.
    auto primary = std::find_if(captured.begin(), captured.end(), [&](const DesktopSnapshot& desktop) {
        return desktop.space.uuid == migration.desktopUUID;
    });
    if (primary == captured.end()) {
        primary = captured.begin();
    }
    if (primary == captured.end()) {
        co_return std::nullopt;
    }
    for (const auto& window : transferWindows) {
        // Looks at the transfer's windows that no capture contained. One for which windowSpaceIDs
        // yields nothing is left out of the snapshot; one that still has spaces stops the return,
        // so that it is not left behind unnoticed.
        if (window.isSharedAcrossDesktops || windows.count(window.identity) != 0) {
            continue;
        }
        // Still there, but on no desktop the return can account for.
        if (system_->windowSpaceIDs(window.identity)) {
            throw SpaceContinuityError::windowMembershipChanged(window.identity.windowID);
        }
    }

    std::vector<DesktopSnapshot::Window> gathered;
    for (auto& entry : windows) {
        gathered.push_back(std::move(entry.second));
    }
    // The map yields its windows in no fixed order; sorting by window ID makes the snapshot
    // repeatable.
    std::sort(gathered.begin(), gathered.end(),
              [](const auto& a, const auto& b) { return a.identity.windowID < b.identity.windowID; });
    // The origin comes from the ledger entry, not from the capture, so the desktop keeps its first
    // home and index.
    co_return DesktopSnapshot{migration.origin,     primary->space,          primary->displayIdentifier,
                              primary->visibleSize, Foundation::Date::now(), std::move(gathered)};
}

} // namespace SpaceContinuity
