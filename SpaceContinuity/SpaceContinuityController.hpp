#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "SpaceContinuity/Records/DesktopMigration.hpp"
#include "SpaceContinuity/Records/DesktopRestoreResult.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuitySnapshot.hpp"
#include "SpaceContinuity/SpaceContinuitySystem.hpp"
#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace SpaceContinuity {

// The one object through which the host reaches desktop continuity: the migration ledger in memory, the
// system, the ledger store, the per-display locks that keep two operations off one display, and what
// unfinished transfers and returns still have to do. Everything runs on the main thread, without locks;
// operations interleave only where they wait.
class SpaceContinuityController {
public:
    // What is known of one desktop's move while it is unfinished.
    struct PendingDesktopTransfer {
        // Desktops that held, or may still hold, windows of this desktop; never `destination`.
        std::vector<SpaceContinuitySpaceReference> sources;
        SpaceContinuitySpaceReference destination;
        // Part of a return.
        bool isReturning = false;
        // The windows of the snapshot being moved, in snapshot order.
        std::vector<DesktopSnapshot::Window> windows;

        friend bool operator==(const PendingDesktopTransfer&, const PendingDesktopTransfer&) = default;
    };

    // Windows that must end up on one desktop.
    struct WindowPlacement {
        std::vector<DesktopSnapshot::Window> windows;
        SpaceContinuitySpaceReference space;
        std::string displayIdentifier;

        friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
    };

    // Holds one display for one operation; released when it goes, whichever way the operation ends.
    class DisplayLock {
    public:
        DisplayLock(DisplayLock&& other) noexcept;
        DisplayLock& operator=(DisplayLock&&) = delete;
        DisplayLock(const DisplayLock&) = delete;
        ~DisplayLock();

    private:
        friend class SpaceContinuityController;
        DisplayLock(SpaceContinuityController* owner, std::string displayIdentifier, bool restoring)
            : owner_(owner), displayIdentifier_(std::move(displayIdentifier)), restoring_(restoring) {}

        SpaceContinuityController* owner_;
        std::string displayIdentifier_;
        bool restoring_;
    };

    // Loads the ledger from the store's file. Never fails: a load failure is kept in `ledgerLoadError()`.
    SpaceContinuityController(std::shared_ptr<SpaceContinuitySystem> system,
                              std::shared_ptr<DesktopMigrationStore> migrationStore);
    SpaceContinuityController(const SpaceContinuityController&) = delete;
    SpaceContinuityController& operator=(const SpaceContinuityController&) = delete;

    const std::shared_ptr<SpaceContinuitySystem>& system() const { return system_; }
    const std::shared_ptr<DesktopMigrationStore>& migrationStore() const { return migrationStore_; }

    // MARK: Ledger

    // The ledger in ledger order.
    const std::vector<DesktopMigration>& migrations() const { return migrations_; }
    // What went wrong loading the ledger, if anything (a store without a place counts); kept for the life of the
    // controller.
    std::exception_ptr ledgerLoadError() const { return ledgerLoadError_; }
    // Where the bytes of a ledger that could not be decoded were kept. With a copy, saves go on; without one
    // (the file could not be read, or no copy could be made) every save fails with the load error and the
    // file is never overwritten.
    const std::optional<Foundation::URL>& unreadableLedgerCopyURL() const { return unreadableLedgerCopyURL_; }
    bool refusesSaves() const { return ledgerLoadError_ && !unreadableLedgerCopyURL_; }

    // Writes the ledger through the store (nothing to do without one).
    void persistMigrations();
    // Changes the ledger in memory, then saves it whole. After a failed save the change stays in memory.
    void changeMigrations(const std::function<void(std::vector<DesktopMigration>&)>& change);
    // Drops the committed entries whose desktop is `desktopUUID` (a desktop a profile restore removed); saves
    // only when one was dropped.
    void forgetCommittedMigrations(const std::string& desktopUUID);
    // Brings the entries up to date with the live desktops and rebuilds the pending transfers of unfinished
    // ones; saves only when an entry changed. Does not suspend.
    void reconcileMigrations();

    // The display of a fresh system snapshot; `displayUnavailable` when it is not connected.
    SpaceContinuitySnapshot::Display display(const std::string& identifier);

    // MARK: Unfinished transfers and returns

    const std::unordered_map<DesktopOrigin, PendingDesktopTransfer>& pendingTransfers() const {
        return pendingTransfers_;
    }
    void setPendingTransfer(const DesktopOrigin& origin, PendingDesktopTransfer transfer);
    void removePendingTransfer(const DesktopOrigin& origin);
    const std::map<std::string, std::vector<DesktopOrigin>>& pendingReturnOrder() const {
        return pendingReturnOrder_;
    }
    void setPendingReturnOrder(const std::string& displayIdentifier, std::vector<DesktopOrigin> origins);
    void removePendingReturnOrder(const std::string& displayIdentifier);

    // MARK: Capture and restore (SpaceContinuityController+CaptureAndRestore.cpp)
    //
    // Each entry runs in its own operation frame on the main actor and holds its display for its whole run; a
    // second operation on a held display fails at once with `operationInProgress`.

    // One regular desktop, wherever it is; a desktop this controller moved carries the origin its ledger
    // entry records. `spaceUnavailable` when no display has a regular desktop of that key.
    Concurrency::Task<DesktopSnapshot> captureDesktop(std::string spaceUUID);
    // Every regular desktop of the display, in desktop order, between two system snapshots that must agree
    // (`inconsistentSnapshot` otherwise); desktops are captured one after the other.
    Concurrency::Task<std::vector<DesktopSnapshot>> captureDesktops(std::string displayIdentifier);
    // Puts recorded desktops, with their windows and frames, on the target display through the migration.
    Concurrency::Task<DesktopRestoreResult> restoreDesktops(std::vector<DesktopSnapshot> desktops,
                                                            std::string targetDisplayIdentifier);
    // `conflictingSnapshots` for two equal origins or Space keys, an unshared window listed twice, or one pid
    // with two start times.
    static void validateDesktopSnapshots(const std::vector<DesktopSnapshot>& desktops);

    // MARK: Rehoming and returning (SpaceContinuityController+Return.cpp)

    // Moves desktops onto the display like a restore, then drops them from the ledger: no return takes them
    // back.
    Concurrency::Task<DesktopRestoreResult> rehomeDesktops(std::vector<DesktopSnapshot> desktops,
                                                           std::string targetDisplayIdentifier);
    // Brings the desktops the ledger records as moved off the display back to it, in their former order, with
    // their windows; verified, they leave the ledger. Entries for which no desktop is left anywhere to take
    // back are dropped (a warning each) instead of keeping the display's other desktops away.
    Concurrency::Task<DesktopRestoreResult> returnDesktops(std::string originDisplayIdentifier);

    // MARK: The steps of the operations, for the entries above (each on the main actor)

    // Chooses (reuses or creates) a desktop of the target display for each snapshot and records every choice
    // in the ledger, saved, before any window moves; then moves and frames the windows, waits for their
    // membership to settle, removes the desktops they came from, checks the display and commits the entries.
    // Nothing is undone on failure: the next run picks up what the ledger and the transfers record.
    // `startingAt` makes it a return; `reusing` gives the desktops of the first snapshots; `preserving`
    // windows stay where they are.
    Concurrency::Task<DesktopRestoreResult>
    migrateDesktops(std::vector<DesktopSnapshot> desktops, std::string targetDisplayIdentifier,
                    std::optional<std::int64_t> startingAt,
                    std::vector<SpaceContinuitySpaceReference> reusing,
                    std::vector<WindowPlacement> preserving);
    // Reads every placed window until each is on its desktop alone and has stayed so for 0.4 s, moving strays
    // back (three times per window at most); `verificationTimedOut` when that has not happened 4 s after the
    // start. `stage` only labels the log lines.
    Concurrency::Task<void> stabilizeWindows(std::vector<WindowPlacement> placements, std::string stage);
    // Gives the snapshot's unshared windows their captured relative frames on the display, scaled to its
    // visible area and kept inside it.
    Concurrency::Task<void> applyWindowFrames(DesktopSnapshot desktop, std::string displayIdentifier);
    // The migrated desktop of a ledger entry as it is now, its windows gathered from the desktops its
    // transfer touched; `spaceUnavailable` when none of them is left, `windowMembershipChanged` for a
    // transfer window found on no desktop it can account for.
    Concurrency::Task<DesktopSnapshot> returnSnapshot(DesktopMigration migration);

    // MARK: Display locks

    const std::set<std::string>& lockedDisplayIdentifiers() const { return lockedDisplayIdentifiers_; }
    const std::set<std::string>& restoringDisplayIdentifiers() const { return restoringDisplayIdentifiers_; }
    // A restore, rehome or return is placing desktops.
    bool isRestoring() const { return !restoringDisplayIdentifiers_.empty(); }

    // Takes the display for an operation, and marks it as a restore target when `restoring`. Fails at once
    // with `operationInProgress` when another operation holds it: operations never wait for one another.
    DisplayLock lockDisplay(const std::string& displayIdentifier, bool restoring);
    // Runs `operation` (returning a `Task`) holding the display.
    template <class F>
    Concurrency::Task<Concurrency::TaskResultOf<F>> withDisplayLock(std::string displayIdentifier,
                                                                    bool restoring, F operation) {
        auto lock = lockDisplay(displayIdentifier, restoring);
        co_return co_await std::invoke(operation);
    }

private:
    // A restore, or with `rehoming` a rehome, holding the target display.
    Concurrency::Task<DesktopRestoreResult> placeDesktops(std::vector<DesktopSnapshot> desktops,
                                                          std::string targetDisplayIdentifier, bool rehoming);
    // The return snapshot, or nothing when no desktop of the entry is left to capture.
    Concurrency::Task<std::optional<DesktopSnapshot>> collectReturnSnapshot(DesktopMigration migration);
    // The last step of a return: stabilise, verify, drop the returned entries and save.
    Concurrency::Task<DesktopRestoreResult> verifyReturn(std::string originDisplayIdentifier,
                                                         std::vector<DesktopSnapshot> returned,
                                                         std::vector<DesktopOrigin> returningOrigins,
                                                         DesktopRestoreResult result);
    // The first ledger entry of the origin.
    std::optional<DesktopMigration> migration(const DesktopOrigin& origin) const;

    void loadMigrations();
    void unlockDisplay(const std::string& displayIdentifier, bool restoring);
    // Whether the regular desktop now at an entry's recorded position is the entry's: an unshared window of
    // the entry's pending transfer sits on it. A planned entry never had a desktop there.
    bool provesPosition(const DesktopMigration& entry, const WindowTools::DisplaySpace& desktop);
    void rebuildPendingTransfer(const DesktopMigration& entry, const SpaceContinuitySnapshot& snapshot);

    std::vector<DesktopMigration> migrations_;
    std::shared_ptr<SpaceContinuitySystem> system_;
    std::shared_ptr<DesktopMigrationStore> migrationStore_;
    std::exception_ptr ledgerLoadError_;
    std::optional<Foundation::URL> unreadableLedgerCopyURL_;
    std::set<std::string> lockedDisplayIdentifiers_;
    std::set<std::string> restoringDisplayIdentifiers_;
    std::map<std::string, std::vector<DesktopOrigin>> pendingReturnOrder_;
    std::unordered_map<DesktopOrigin, PendingDesktopTransfer> pendingTransfers_;
};

} // namespace SpaceContinuity
