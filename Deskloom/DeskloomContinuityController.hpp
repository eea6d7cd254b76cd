#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"
#include "SpaceContinuity/Records/DesktopMigration.hpp"
#include "SpaceContinuity/Records/DesktopRestoreResult.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuitySnapshot.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/SpaceContinuityRecordingMonitor.hpp"
#include "SpaceContinuity/SpaceContinuitySystem.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Deskloom {

// Drives desktop continuity from the system's signals: display connections, sleep and wake, the layouts frozen at
// display-service changes and the restore engine's notifications. A reconciliation pass runs 50 ms after the last
// signal and every 100 ms while the displays are unsettled; it migrates the desktops of a lost display onto the
// primary display and returns them when the display comes back. Every move runs as the restorer's exclusive
// operation, so it never overlaps a profile restore.
//
// Main thread only. Its tasks and its subscription hold it weakly.
class DeskloomContinuityController : public std::enable_shared_from_this<DeskloomContinuityController> {
public:
    using DesktopSnapshot = SpaceContinuity::DesktopSnapshot;
    using DesktopMigration = SpaceContinuity::DesktopMigration;
    using DesktopOrigin = SpaceContinuity::DesktopOrigin;
    using DesktopRestoreResult = SpaceContinuity::DesktopRestoreResult;
    using SpaceContinuitySnapshot = SpaceContinuity::SpaceContinuitySnapshot;
    using Recording = SpaceContinuity::SpaceContinuityRecording;
    using Frozen = SpaceContinuity::SpaceContinuityRecording::Frozen;
    using Operation = std::function<Concurrency::Task<DesktopRestoreResult>()>;

    // The controller's inputs.
    struct Signal {
        enum class Kind {
            hardwareChange,
            hardwareFreeze,
            connections,
            profileDesktopRemoved,
            refresh,
            sleep,
            wake,
            profileRestoreBegan,
            profileRestoreFinished,
        };
        Kind kind = Kind::refresh;
        std::optional<Recording> recording;
        std::optional<Frozen> frozen;
        WindowTools::DisplayConnectionMonitor::Change change;
        std::string desktopUUID;

        static Signal hardwareChange(std::optional<Recording> recording) {
            Signal signal;
            signal.kind = Kind::hardwareChange;
            signal.recording = std::move(recording);
            return signal;
        }
        static Signal hardwareFreeze(std::optional<Frozen> frozen) {
            Signal signal;
            signal.kind = Kind::hardwareFreeze;
            signal.frozen = std::move(frozen);
            return signal;
        }
        static Signal connections(WindowTools::DisplayConnectionMonitor::Change change) {
            Signal signal;
            signal.kind = Kind::connections;
            signal.change = std::move(change);
            return signal;
        }
        static Signal profileDesktopRemoved(std::string desktopUUID) {
            Signal signal;
            signal.kind = Kind::profileDesktopRemoved;
            signal.desktopUUID = std::move(desktopUUID);
            return signal;
        }
        static Signal of(Kind kind) {
            Signal signal;
            signal.kind = kind;
            return signal;
        }
    };

    // The user info of the restore-succeeded notification.
    struct RestoreSucceededInfo {
        std::string sourceDisplayIdentifier;
        std::string sourceDisplayName;
        std::string targetDisplayIdentifier;
        std::string targetDisplayName;

        friend bool operator==(const RestoreSucceededInfo&, const RestoreSucceededInfo&) = default;
    };

    static constexpr std::string_view restoreSucceededNotification = "DeskloomSpaceContinuityRestoreSucceeded";
    static constexpr std::string_view restoreSucceededInfoKey = "restoreSucceededInfo";

    static constexpr Concurrency::Duration debounceDuration = std::chrono::milliseconds(50);
    static constexpr Concurrency::Duration pollingInterval = std::chrono::milliseconds(100);
    static constexpr Concurrency::Duration wakeRecoveryDuration = std::chrono::seconds(30);
    // The recent-recording window is its own 30 s (plus 5 s of slack), not the wake window.
    static constexpr Concurrency::Duration recordingRecoveryDuration = std::chrono::seconds(30);
    static constexpr double recordingHoldSeconds = 2.0;
    // A display is tried while it has at most this many counted failures.
    static constexpr int maximumCountedFailures = 2;

    // What the controller asks of its host.
    struct Closures {
        std::function<std::set<std::string>()> screenIdentifiers;
        // A profile restore, a stash operation or an exclusive operation holds the restorer.
        std::function<bool()> isWorkspaceRestoring;
        std::function<bool()> isWindowManagementReady;
        // Runs the operation as the restorer's exclusive operation and hands back its result or error.
        std::function<Concurrency::Task<DesktopRestoreResult>(Operation)> performRestore;

        // The screens AppKit lists, the shared store's restorer and the shared readiness gate.
        static Closures standard();
    };

    static std::shared_ptr<DeskloomContinuityController>
    make(std::shared_ptr<SpaceContinuity::SpaceContinuitySystem> system,
         std::shared_ptr<SpaceContinuity::SpaceContinuityController> continuity,
         std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> recordingMonitor, Closures closures,
         std::optional<Combine::AnyPublisher<Signal>> signalsOverride = std::nullopt);
    // The window server's system, the ledger in its usual file, a new recording monitor, the standard closures.
    static std::shared_ptr<DeskloomContinuityController> makeStandard();

    // Cancels the tasks and deactivates the monitor; sent to the main thread when released elsewhere.
    ~DeskloomContinuityController();
    DeskloomContinuityController(const DeskloomContinuityController&) = delete;
    DeskloomContinuityController& operator=(const DeskloomContinuityController&) = delete;

    // MARK: Settledness

    bool isDisplayTopologySettled();

    // MARK: Signals and scheduling (DeskloomContinuityController+Signals.cpp)

    void start();
    void stop();
    Concurrency::TaskHandle<void> handle(const Signal& signal);
    Combine::AnyPublisher<Signal> signals() const;
    Concurrency::TaskHandle<void> scheduleRefresh(bool debounced);
    Concurrency::Task<void> refreshNow();

    // MARK: Reconciliation (DeskloomContinuityController+Refresh.cpp)

    Concurrency::Task<void> refresh();

    // MARK: Operations (DeskloomContinuityController+Operations.cpp)

    Concurrency::Task<void> rehomeMisassignedDesktops(SpaceContinuitySnapshot snapshot);
    Operation rehomeOperation(std::string originDisplayIdentifier, std::vector<DesktopSnapshot> snapshots);
    void postRestoreSucceeded(const std::string& sourceDisplayIdentifier, const std::string& targetDisplayIdentifier);

    // The cells a migration writes for the pass that waits for it.
    struct MigrationCells {
        std::vector<std::string> sources;
        std::string target;
    };
    Operation migrationOperation(std::uint64_t generation, std::vector<DesktopSnapshot> snapshots,
                                 std::vector<std::string> sourceDisplayIdentifiers,
                                 std::shared_ptr<MigrationCells> cells);
    Operation returnOperation(std::string originDisplayIdentifier,
                              std::shared_ptr<std::vector<std::string>> returnSources);

    // Screen records in the window server's coordinates (origin at the reference screen's top left).
    static std::vector<Recording::Screen> recordingScreens(const std::vector<std::shared_ptr<NSScreen>>& screens,
                                                           const NSScreen& reference);
    struct ScreenFrames {
        std::string identifier;
        CGRect frame;
        CGRect visibleFrame;
    };
    static std::vector<Recording::Screen> recordingScreens(const std::vector<ScreenFrames>& screens,
                                                           CGRect referenceFrame);

    // MARK: Support functions

    static std::vector<DesktopOrigin> migrationOrigins(const std::vector<DesktopMigration>& migrations);
    static std::vector<std::string> migrationOriginDisplayIdentifiers(const std::vector<DesktopMigration>& migrations);
    static std::vector<std::string> migrationDesktopUUIDs(const std::vector<DesktopMigration>& migrations);
    static std::vector<std::string> displayIdentifiers(const std::vector<SpaceContinuitySnapshot::Display>& displays);
    static std::map<std::string, DesktopOrigin>
    originIndex(const std::vector<std::pair<std::string, DesktopOrigin>>& pairs);
    static DesktopSnapshot resolveOrigin(const DesktopSnapshot& snapshot,
                                         const std::map<std::string, DesktopOrigin>& originsByDesktopUUID,
                                         const std::vector<DesktopMigration>& migrations,
                                         const std::set<std::string>& skippingDesktopUUIDs,
                                         const std::string& onDisplay);
    std::vector<DesktopSnapshot> pendingSnapshots(const std::vector<std::string>& inOrder) const;
    std::vector<std::string> identifiersWithPendingDisconnections(const std::vector<std::string>& identifiers) const;
    bool isWithinReturnAttempts(const std::vector<std::string>& identifiers) const;
    std::set<std::string> displaysWithMigrations(const std::set<std::string>& identifiers,
                                                 const std::set<std::string>& bounding) const;
    static std::vector<std::string> sortedIdentifiers(const std::set<std::string>& identifiers);
    static void removeIdentifiers(std::vector<std::string>& from, const std::vector<std::string>& identifiers);
    static void removeIdentifier(const std::string& identifier, std::vector<std::string>& from);

    // MARK: Ledger problem

    // Whether the ledger alert may still be shown in this process.
    static void resetLedgerProblemAlertForTesting();

    // MARK: State (main thread)

    const std::shared_ptr<SpaceContinuity::SpaceContinuitySystem> system;
    const std::shared_ptr<SpaceContinuity::SpaceContinuityController> continuity;
    const std::optional<Combine::AnyPublisher<Signal>> signalsOverride;
    const std::function<std::set<std::string>()> screenIdentifiers;
    const std::function<bool()> isWorkspaceRestoring;
    const std::function<bool()> isWindowManagementReady;
    const std::function<Concurrency::Task<DesktopRestoreResult>(Operation)> performRestore;
    const std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> recordingMonitor;
    std::optional<Frozen> pendingFrozen;
    std::uint64_t executionGeneration = 0;
    bool isReconcilingWake = false;
    std::optional<Foundation::Date> hardwareRecordingDate;
    std::set<std::string> hardwareRecordedDisplayIdentifiers;
    std::optional<std::set<std::string>> confirmedDisplayIdentifiers;
    std::set<std::string> confirmedDisconnections;
    std::optional<Recording> pendingRecording;
    std::vector<std::string> connectedDisplayOrder;
    std::vector<std::string> pendingDisplayOrder;
    Concurrency::TaskHandle<void> debounceTask;
    std::optional<Combine::AnyCancellable> subscription;
    Concurrency::TaskHandle<void> refreshTask;
    bool needsRefresh = false;
    bool needsDisplayRefresh = false;
    bool isSleeping = false;
    std::optional<Concurrency::Instant> wakeRecoveryDeadline;
    std::optional<std::set<std::string>> connectedDisplayIdentifiers;
    std::map<std::string, std::string> displayNames;
    std::optional<std::uint64_t> configurationGeneration;
    std::map<std::string, std::vector<DesktopSnapshot>> snapshotsByDisplay;
    std::map<std::string, std::vector<DesktopSnapshot>> pendingDisconnections;
    std::set<std::string> pendingRecoveries;
    std::map<std::string, int> attempts;
    Concurrency::TaskHandle<void> pollingTask;
    bool isStarted = false;

private:
    struct Private {};

public:
    DeskloomContinuityController(Private, std::shared_ptr<SpaceContinuity::SpaceContinuitySystem> system,
                                 std::shared_ptr<SpaceContinuity::SpaceContinuityController> continuity,
                                 std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> recordingMonitor,
                                 Closures closures, std::optional<Combine::AnyPublisher<Signal>> signalsOverride);

private:
    void prunePendingDisconnections();
    void reportLedgerProblemOnce();
    // The pass's failure policy: silent for a cancellation, else logged as deferred.
    void deferRefresh(const std::exception_ptr& error);
    // The operations' failure policy: whether the failure counts against the displays.
    bool countsFailure(const std::exception_ptr& error) const;
    // Steps 14 to 16 of the pass.
    Concurrency::Task<void> migrateReturnAndRecapture(SpaceContinuitySnapshot snapshot, std::set<std::string> liveSet);
    // Whether every display was gone through (a display whose capture failed keeps its old entry).
    Concurrency::Task<bool> recaptureDesktops();
};

} // namespace Deskloom
