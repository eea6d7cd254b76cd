/*
 * Loads the migration ledger at construction, saves it after changes, and hands out the
 * per-display locks. The load result decides what later saves may do: a load error without a kept
 * copy makes each save rethrow that error, which protects the file on disk. Changes go to memory
 * first and then to the store as a whole ledger. Locks are plain set entries owned by a movable
 * guard, whose destructor takes them out again.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;

SpaceContinuityController::SpaceContinuityController(std::shared_ptr<SpaceContinuitySystem> system,
                                                     std::shared_ptr<DesktopMigrationStore> migrationStore)
    : system_(std::move(system)), migrationStore_(std::move(migrationStore)) {
    // Runs in the body, when the store member is set and the ledger and its error have their empty
    // defaults. The parameters have been moved from by now, so the loader uses the members.
    loadMigrations();
}

// MARK: - Ledger

void SpaceContinuityController::loadMigrations() {
    // The error is set with no copy beside it, so `refusesSaves()` is true from here on.
    if (migrationStore_ && !migrationStore_->hasPlace()) {
        // Nowhere to keep the ledger: moves are refused rather than recorded where they would not last.
        ledgerLoadError_ = std::make_exception_ptr(DesktopMigrationStore::missingPlaceError());
        Logger::warning("[SpaceContinuity] migration ledger could not be loaded",
                        "error:", LogItems::error(ledgerLoadError_));
        return;
    }
    // Neither case is an error. Without a store the ledger lives in memory only; without a file it
    // starts empty and the first save goes ahead.
    if (!migrationStore_ || !Foundation::FileManager::defaultManager().fileExists(migrationStore_->url())) {
        return;
    }
    // Declared outside the `try` so that the code after it can tell a failed read (still empty)
    // from a failed decode (filled).
    std::optional<Foundation::Data> bytes;
    try {
        bytes = Foundation::Data::contentsOf(migrationStore_->url());
        // If decoding throws, the assignment does not happen and the ledger stays empty.
        migrations_ = Foundation::JSONDecoder().decode<std::vector<DesktopMigration>>(*bytes);
        return;
    } catch (...) {
        ledgerLoadError_ = std::current_exception();
    }
    Logger::warning("[SpaceContinuity] migration ledger could not be loaded",
                    "error:", LogItems::error(ledgerLoadError_));
    if (!bytes) {
        // Nothing was read: the file stays untouched and saves are refused.
        return;
    }
    // The bytes were read but are no ledger: once they are kept elsewhere the ledger can start afresh, so
    // moved desktops recorded from now on still come back.
    try {
        // Setting this URL is what lets saves go on, although the load error stays set. If the
        // copy throws, the URL stays empty and saves remain refused.
        unreadableLedgerCopyURL_ = migrationStore_->keepUnreadableCopy(*bytes);
        Logger::warning("[SpaceContinuity] unreadable migration ledger kept",
                        "copy:", unreadableLedgerCopyURL_->path());
    } catch (...) {
        Logger::warning("[SpaceContinuity] unreadable migration ledger could not be kept",
                        "error:", LogItems::error(std::current_exception()));
    }
}

void SpaceContinuityController::persistMigrations() {
    // Tested before the store is touched, so the file that failed to load is not overwritten.
    if (refusesSaves()) {
        std::rethrow_exception(ledgerLoadError_);
    }
    if (migrationStore_) {
        migrationStore_->save(migrations_);
    }
}

void SpaceContinuityController::changeMigrations(
    const std::function<void(std::vector<DesktopMigration>&)>& change) {
    // The change is not rolled back when the save throws. As each save writes the whole ledger,
    // the next one that succeeds carries this change too.
    change(migrations_);
    persistMigrations();
}

void SpaceContinuityController::forgetCommittedMigrations(const std::string& desktopUUID) {
    auto forgotten = [&](const DesktopMigration& entry) {
        return entry.desktopUUID == desktopUUID && entry.phase == DesktopMigration::Phase::committed;
    };
    // Leaving early avoids a needless write, and also the exception a refused save would raise
    // when there is nothing to drop.
    if (std::none_of(migrations_.begin(), migrations_.end(), forgotten)) {
        return;
    }
    changeMigrations(
        [&](std::vector<DesktopMigration>& migrations) { std::erase_if(migrations, forgotten); });
}

SpaceContinuitySnapshot::Display SpaceContinuityController::display(const std::string& identifier) {
    auto snapshot = system_->captureSnapshot();
    if (const auto* found = snapshot.display(identifier)) {
        // Returned as a copy, because the snapshot it points into ends with this call.
        return *found;
    }
    throw SpaceContinuityError::displayUnavailable(identifier);
}

// MARK: - Unfinished transfers and returns

void SpaceContinuityController::setPendingTransfer(const DesktopOrigin& origin,
                                                   PendingDesktopTransfer transfer) {
    // Replaces an earlier transfer of the same origin as a whole; nothing is merged.
    pendingTransfers_[origin] = std::move(transfer);
}

void SpaceContinuityController::removePendingTransfer(const DesktopOrigin& origin) {
    pendingTransfers_.erase(origin);
}

void SpaceContinuityController::setPendingReturnOrder(const std::string& displayIdentifier,
                                                      std::vector<DesktopOrigin> origins) {
    pendingReturnOrder_[displayIdentifier] = std::move(origins);
}

void SpaceContinuityController::removePendingReturnOrder(const std::string& displayIdentifier) {
    pendingReturnOrder_.erase(displayIdentifier);
}

// MARK: - Display locks

SpaceContinuityController::DisplayLock
SpaceContinuityController::lockDisplay(const std::string& displayIdentifier, bool restoring) {
    // The insert both tests and takes the lock: `second` is false when the display is already
    // held. Throwing here leaves the holder's entry and its restoring mark untouched.
    if (!lockedDisplayIdentifiers_.insert(displayIdentifier).second) {
        throw SpaceContinuityError::operationInProgress();
    }
    if (restoring) {
        restoringDisplayIdentifiers_.insert(displayIdentifier);
    }
    return DisplayLock(this, displayIdentifier, restoring);
}

void SpaceContinuityController::unlockDisplay(const std::string& displayIdentifier, bool restoring) {
    lockedDisplayIdentifiers_.erase(displayIdentifier);
    // Only a lock that set the restoring mark clears it, so the flag must be the one given to
    // `lockDisplay`.
    if (restoring) {
        restoringDisplayIdentifiers_.erase(displayIdentifier);
    }
}

// Clearing the source's owner passes on the duty to unlock, so the display is released once, by
// the last guard that holds it.
SpaceContinuityController::DisplayLock::DisplayLock(DisplayLock&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), displayIdentifier_(std::move(other.displayIdentifier_)),
      restoring_(other.restoring_) {
}

SpaceContinuityController::DisplayLock::~DisplayLock() {
    // Null after a move. Otherwise this is a plain pointer, so the controller must outlive its
    // locks.
    if (owner_) {
        owner_->unlockDisplay(displayIdentifier_, restoring_);
    }
}

} // namespace SpaceContinuity
