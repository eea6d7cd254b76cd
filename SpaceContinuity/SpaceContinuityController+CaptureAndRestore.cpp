/*
 * Reads desktops into snapshots and puts snapshots back on a display. Capturing locks the display,
 * captures its desktops one by one and, for a desktop that was moved before, replaces the origin
 * with the one kept in migrations_. Placing locks the target display, validates the snapshots and
 * leaves the moving to migrateDesktops; restoring and rehoming share that path and differ in
 * whether the ledger entries survive it. validateDesktopSnapshots guards both sides: the result of
 * a whole-display capture and the input of a placement.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using Concurrency::Task;

// Returns a copy, so the result stays valid while migrations_ grows or is replaced, but it does
// not follow later changes; a caller that has added an entry must look it up again.
std::optional<DesktopMigration> SpaceContinuityController::migration(const DesktopOrigin& origin) const {
    for (const auto& entry : migrations_) {
        if (entry.origin == origin) {
            return entry;
        }
    }
    return std::nullopt;
}

namespace {

// A desktop this controller moved is still known by where it came from.
void takeRecordedOrigin(DesktopSnapshot& snapshot, const std::vector<DesktopMigration>& migrations) {
    // Matches on the desktop's present key, since the origin names where it stood before. A
    // desktop that left display A and now stands on B as X is captured as coming from A; without a
    // match the snapshot keeps its origin.
    for (const auto& entry : migrations) {
        if (entry.desktopUUID == snapshot.space.uuid) {
            snapshot.origin = entry.origin;
            return;
        }
    }
}

} // namespace

Task<DesktopSnapshot> SpaceContinuityController::captureDesktop(std::string spaceUUID) {
    return SpaceContinuityLog::withOperation(
        SpaceContinuityLog::captureDesktopOperation, SpaceContinuityLog::captureDesktopContext(spaceUUID),
        [this, spaceUUID]() -> Task<DesktopSnapshot> {
            // Locks are taken per display, so the display that holds the desktop has to be found
            // first.
            auto snapshot = system_->captureSnapshot();
            const SpaceContinuitySnapshot::Display* display = nullptr;
            for (const auto& candidate : snapshot.displays) {
                if (candidate.regularDesktop(spaceUUID)) {
                    display = &candidate;
                    break;
                }
            }
            if (!display) {
                throw SpaceContinuityError::spaceUnavailable(spaceUUID);
            }
            auto lock = lockDisplay(display->displayIdentifier, false);
            auto captured = co_await system_->captureDesktop(spaceUUID);
            co_await Concurrency::MainActor::hop();
            // Read after the capture: an entry added meanwhile counts.
            takeRecordedOrigin(captured, migrations_);
            Logger::debug("[SpaceContinuity] desktop captured",
                          "operationID:", SpaceContinuityLog::currentOperationID(), "spaceUUID:", spaceUUID,
                          "display:", captured.displayIdentifier,
                          "originDisplay:", captured.origin.displayIdentifier,
                          "windowCount:", captured.windows.size());
            co_return captured;
        });
}

Task<std::vector<DesktopSnapshot>> SpaceContinuityController::captureDesktops(std::string displayIdentifier) {
    return SpaceContinuityLog::withOperation(
        SpaceContinuityLog::captureDesktopsOperation,
        SpaceContinuityLog::captureDesktopsContext(displayIdentifier),
        [this, displayIdentifier]() -> Task<std::vector<DesktopSnapshot>> {
            auto lock = lockDisplay(displayIdentifier, false);
            auto before = system_->captureSnapshot();
            const auto* display = before.display(displayIdentifier);
            if (!display) {
                throw SpaceContinuityError::displayUnavailable(displayIdentifier);
            }
            std::vector<DesktopSnapshot> result;
            std::int64_t index = 0;
            for (const auto& desktop : display->regularDesktops()) {
                auto captured = co_await system_->captureDesktop(desktop.uuid());
                co_await Concurrency::MainActor::hop();
                // Counts regular desktops from 0 in display order. This has to come before
                // takeRecordedOrigin, which replaces the whole origin, index included, for a
                // desktop that was moved here.
                captured.origin.spaceIndex = index++;
                takeRecordedOrigin(captured, migrations_);
                result.push_back(std::move(captured));
            }
            auto after = system_->captureSnapshot();
            // The captures run one after another across suspensions, so the layout can change in
            // between. Comparing the state before and after rejects a result that would mix two
            // layouts.
            if (after.displays != before.displays ||
                after.configurationGeneration != before.configurationGeneration) {
                throw SpaceContinuityError::inconsistentSnapshot();
            }
            validateDesktopSnapshots(result);

            std::vector<std::string> keys;
            std::size_t windowCount = 0;
            for (const auto& snapshot : result) {
                keys.push_back(snapshot.space.uuid);
                windowCount += snapshot.windows.size();
            }
            Logger::debug("[SpaceContinuity] display captured",
                          "operationID:", SpaceContinuityLog::currentOperationID(),
                          "display:", displayIdentifier, "spaceUUIDs:", LogItems::list(keys),
                          "windowCount:", windowCount);
            co_return result;
        });
}

Task<DesktopRestoreResult> SpaceContinuityController::restoreDesktops(std::vector<DesktopSnapshot> desktops,
                                                                      std::string targetDisplayIdentifier) {
    // Built before the lambda below, which moves desktops away and would leave size() without the
    // count.
    auto context = SpaceContinuityLog::restoreDesktopsContext(targetDisplayIdentifier, desktops.size());
    return SpaceContinuityLog::withOperation(
        SpaceContinuityLog::restoreDesktopsOperation, std::move(context),
        [this, desktops = std::move(desktops), targetDisplayIdentifier]() {
            // With false the committed entries stay in migrations_, where returnDesktops later
            // finds them by their origin display.
            return placeDesktops(desktops, targetDisplayIdentifier, false);
        });
}

Task<DesktopRestoreResult> SpaceContinuityController::placeDesktops(std::vector<DesktopSnapshot> desktops,
                                                                    std::string targetDisplayIdentifier,
                                                                    bool rehoming) {
    auto lock = lockDisplay(targetDisplayIdentifier, true);
    // Must precede migrateDesktops, which writes the ledger and moves windows: a conflicting set
    // is turned down before either happens.
    validateDesktopSnapshots(desktops);
    auto result = co_await migrateDesktops(desktops, targetDisplayIdentifier, std::nullopt, {}, {});
    co_await Concurrency::MainActor::hop();
    auto isPlaced = [&](const DesktopOrigin& origin) {
        return std::any_of(desktops.begin(), desktops.end(),
                           [&](const DesktopSnapshot& desktop) { return desktop.origin == origin; });
    };
    // The result holds copies of the entries, so it still lists the rehomed desktops after they
    // leave the ledger.
    if (rehoming) {
        // Rehomed desktops count as at home: no return may take them.
        std::erase_if(migrations_, [&](const DesktopMigration& entry) { return isPlaced(entry.origin); });
        persistMigrations();
    }
    // Reached on success alone. When migrateDesktops throws, the transfers stay, and the next
    // attempt for the same origin picks up their sources and destination.
    for (const auto& desktop : desktops) {
        pendingTransfers_.erase(desktop.origin);
    }
    co_return result;
}

// Throws conflictingSnapshots unless origins and desktop keys are unique and the windows of one
// process agree on its launch date. The listings are judged in a second pass, because a window on
// the first desktop may turn up again on the last.
void SpaceContinuityController::validateDesktopSnapshots(const std::vector<DesktopSnapshot>& desktops) {
    std::unordered_set<DesktopOrigin> origins;
    std::set<std::string> keys;
    std::unordered_map<SpaceContinuityWindowIdentity, std::size_t> listings;
    std::map<std::int32_t, Foundation::Date> launches;
    for (const auto& desktop : desktops) {
        if (!origins.insert(desktop.origin).second || !keys.insert(desktop.space.uuid).second) {
            throw SpaceContinuityError::conflictingSnapshots();
        }
        for (const auto& window : desktop.windows) {
            ++listings[window.identity];
            // emplace keeps the first date seen for a process ID. A later window with the same ID
            // and another date belongs to a different process, so the snapshots do not describe
            // one state.
            auto [launch, added] =
                launches.emplace(window.identity.ownerPID, window.identity.processLaunchDate);
            if (!added && launch->second != window.identity.processLaunchDate) {
                throw SpaceContinuityError::conflictingSnapshots();
            }
        }
    }
    // Only a window on several desktops may be listed more than once.
    for (const auto& desktop : desktops) {
        for (const auto& window : desktop.windows) {
            // Window 7 listed on two desktops counts 2 and passes only if both listings are marked
            // as shared.
            if (!window.isSharedAcrossDesktops && listings[window.identity] > 1) {
                throw SpaceContinuityError::conflictingSnapshots();
            }
        }
    }
}

} // namespace SpaceContinuity
