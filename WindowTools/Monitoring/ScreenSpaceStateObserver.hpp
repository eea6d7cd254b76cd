#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Combine.hpp"
#include "WindowTools/Monitoring/NeverPublisher.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace WindowTools {

// How far one display's desktop can be trusted.
enum class ScreenSpacePhase { normal, missionControl, resolvingAfterMissionControl, missionControlExited, unavailable };
std::string description(ScreenSpacePhase phase);

// Why a snapshot was published.
struct ScreenSpaceSnapshotReason {
    enum class Kind {
        initial,
        activeSpaceDidChange,
        missionControlDidEnter,
        missionControlExitResolving,
        missionControlDidExit,
        windowManagementReadinessChanged,
    };
    Kind kind = Kind::initial;
    // For `windowManagementReadinessChanged`.
    bool isReady = false;

    static ScreenSpaceSnapshotReason readinessChanged(bool isReady) {
        return {Kind::windowManagementReadinessChanged, isReady};
    }
    std::string description() const;
    friend bool operator==(const ScreenSpaceSnapshotReason&, const ScreenSpaceSnapshotReason&) = default;
};

// One display as the window server reports it now.
struct ScreenSpaceResolvedDisplay {
    std::string displayIdentifier;
    // None when the window server lists no desktops for the display.
    std::optional<DisplaySpace> space;

    friend bool operator==(const ScreenSpaceResolvedDisplay&, const ScreenSpaceResolvedDisplay&) = default;
};

struct ScreenSpaceState {
    std::string displayIdentifier;
    // Only in `normal` and `missionControlExited`, and then always present.
    std::optional<DisplaySpace> space;
    // The latest desktop known for the display, kept through Mission Control and unavailability.
    std::optional<DisplaySpace> lastKnownSpace;
    ScreenSpacePhase phase = ScreenSpacePhase::normal;

    // The key of `space`, else of `lastKnownSpace`.
    std::optional<std::string> spaceUUID() const;
    friend bool operator==(const ScreenSpaceState&, const ScreenSpaceState&) = default;
};

struct ScreenSpaceSnapshot {
    std::map<std::string, ScreenSpaceState> statesByDisplayIdentifier;
    ScreenSpaceSnapshotReason reason;
    Foundation::Date updatedAt;

    // By identifier.
    std::vector<ScreenSpaceState> sortedStates() const;
    std::optional<ScreenSpaceState> state(const std::string& displayIdentifier) const;
    bool isInMissionControlState() const;
    // Whether its desktops may be trusted.
    bool isSettled() const;
    bool isResolvedMissionControlExit() const;

    friend bool operator==(const ScreenSpaceSnapshot&, const ScreenSpaceSnapshot&) = default;
};

// What an active-desktop change does.
struct ScreenSpaceActiveChangeAction {
    bool deferUntilMissionControlExit = false;
    // For a publication.
    ScreenSpacePhase phase = ScreenSpacePhase::normal;

    static ScreenSpaceActiveChangeAction publish(ScreenSpacePhase phase) { return {false, phase}; }
    static ScreenSpaceActiveChangeAction deferred() { return {true, ScreenSpacePhase::normal}; }
    std::string description() const;
    friend bool operator==(const ScreenSpaceActiveChangeAction&, const ScreenSpaceActiveChangeAction&) = default;
};

// How the desktops are sampled after Mission Control closes.
struct ScreenSpaceRefreshPolicy {
    Concurrency::Duration sampleInterval = Concurrency::milliseconds(80);
    std::int64_t requiredStableSamples = 2;
    std::int64_t maximumSamples = 10;
};

// Every display's current desktop with a phase that says whether it can be trusted, published as one snapshot per
// change. Desktop changes made while Mission Control is open are withheld; after it closes the displays are sampled
// until they hold still (and, when a desktop changed inside Mission Control, until they show another desktop than
// at the entry), then published as resolved. Thread-safe; one recursive lock guards the state, and snapshots are
// sent with it held.
class ScreenSpaceStateObserver : public std::enable_shared_from_this<ScreenSpaceStateObserver> {
public:
    struct Inputs {
        bool isMissionControlActive = false;
        Combine::AnyPublisher<Combine::Void> activeSpaceChanges = neverPublisher<Combine::Void>();
        Combine::AnyPublisher<Combine::Void> missionControlEnter = neverPublisher<Combine::Void>();
        Combine::AnyPublisher<Combine::Void> missionControlExit = neverPublisher<Combine::Void>();
        // Whether window management is ready, on each change after the current one.
        Combine::AnyPublisher<bool> readinessChanges = neverPublisher<bool>();
        std::function<std::vector<ScreenSpaceResolvedDisplay>()> displayStateProvider;
        ScreenSpaceRefreshPolicy refreshPolicy;
        std::function<Concurrency::Task<void>(Concurrency::Duration)> sleep;
        std::function<Foundation::Date()> now;
    };

    static std::shared_ptr<ScreenSpaceStateObserver> shared();
    static void resetSharedForTesting();
    static Inputs defaultInputs();
    static std::shared_ptr<ScreenSpaceStateObserver> make(Inputs inputs);
    ~ScreenSpaceStateObserver();

    ScreenSpaceSnapshot snapshot() const;
    // The current snapshot at once, then every published one, on the publishing thread.
    Combine::AnyPublisher<ScreenSpaceSnapshot> snapshotPublisher() const;
    bool isInMissionControlState() const;
    std::optional<ScreenSpaceState> state(const std::string& displayIdentifier) const;
    std::optional<ScreenSpaceState> state(const NSScreen& screen) const;
    std::optional<std::string> spaceUUID(const std::string& displayIdentifier) const;
    // The display's state, emitted when it differs from the previous emission (nothing counts as a value).
    Combine::AnyPublisher<std::optional<ScreenSpaceState>> statePublisher(const std::string& displayIdentifier) const;
    Combine::AnyPublisher<std::optional<std::string>> spaceUUIDPublisher(const std::string& displayIdentifier) const;

    // Every screen's current desktop, read fresh, by identifier.
    static std::vector<ScreenSpaceResolvedDisplay> resolveDisplayStates();
    // The one rule by which a reading becomes a state.
    static ScreenSpaceState makeState(const ScreenSpaceResolvedDisplay& display,
                                      const std::optional<ScreenSpaceState>& previous, ScreenSpacePhase phase);
    // Whether the displays show a desktop other than the one they showed when Mission Control opened.
    static bool hasSpaceChanged(const std::vector<ScreenSpaceResolvedDisplay>& displays,
                                const std::map<std::string, ScreenSpaceState>& entryStates);

    struct Private {};
    ScreenSpaceStateObserver(Private, Inputs inputs);

private:
    static void logInfo(const std::string& message, const char* function);
    void subscribe(Inputs& inputs);
    void handleActiveSpaceDidChange();
    void handleMissionControlEnter();
    void handleMissionControlExit();
    void handleWindowManagementReadinessChange(bool isReady);
    ScreenSpaceActiveChangeAction activeSpaceChangeActionLocked();
    void cancelRefreshTask();
    std::vector<ScreenSpaceResolvedDisplay> readDisplays() const;
    void publishDisplayStates(ScreenSpacePhase phase, ScreenSpaceSnapshotReason reason);
    void publishCurrentStates(ScreenSpacePhase phase, ScreenSpaceSnapshotReason reason);
    void publishUnavailableStates(ScreenSpaceSnapshotReason reason);
    ScreenSpaceSnapshot snapshotOf(const std::vector<ScreenSpaceResolvedDisplay>& displays, ScreenSpacePhase phase,
                                   ScreenSpaceSnapshotReason reason) const;
    void publish(const ScreenSpaceSnapshot& snapshot);

    // The exit resolution (ScreenSpaceStateObserver+MissionControlExit.cpp).
    void startMissionControlExitRefresh(std::map<std::string, ScreenSpaceState> entryStates);
    static Concurrency::Task<void> resolveMissionControlExit(std::weak_ptr<ScreenSpaceStateObserver> weak,
                                                             std::map<std::string, ScreenSpaceState> entryStates,
                                                             std::uint64_t run);
    // With the lock held: the run is still the observer's latest, not cancelled or replaced.
    bool isCurrentRunLocked(std::uint64_t run) const { return refreshRun_ == run && isMissionControlExitResolving_; }
    void publishFirstSample(std::uint64_t run, const std::vector<ScreenSpaceResolvedDisplay>& reading);
    void finishMissionControlExit(std::uint64_t run, std::int64_t sampleIndex, std::int64_t stableSampleCount,
                                  const std::vector<ScreenSpaceResolvedDisplay>& reading);

    mutable std::recursive_mutex lock_;
    Combine::CurrentValueSubject<ScreenSpaceSnapshot> snapshotSubject_;
    std::function<std::vector<ScreenSpaceResolvedDisplay>()> displayStateProvider_;
    ScreenSpaceRefreshPolicy refreshPolicy_;
    std::function<Concurrency::Task<void>(Concurrency::Duration)> sleep_;
    std::function<Foundation::Date()> now_;
    ScreenSpaceSnapshot currentSnapshot_;
    bool isMissionControlActive_ = false;
    bool isMissionControlExitResolving_ = false;
    bool hasPendingMissionControlSpaceChange_ = false;
    bool hasPublishedMissionControlExitSpaceChange_ = false;
    std::map<std::string, ScreenSpaceState> missionControlEntryStatesByDisplayIdentifier_;
    std::optional<Concurrency::TaskHandle<void>> refreshTask_;
    // Raised whenever a resolution starts or is cancelled: a run acts only while it holds the latest number.
    std::uint64_t refreshRun_ = 0;
    std::vector<Combine::AnyCancellable> cancellables_;

public:
    // For tests and logs.
    struct Flags {
        bool isMissionControlActive = false;
        bool isMissionControlExitResolving = false;
        bool hasPendingMissionControlSpaceChange = false;
        bool hasPublishedMissionControlExitSpaceChange = false;
        friend bool operator==(const Flags&, const Flags&) = default;
    };
    Flags flags() const;
    // The decision for an active-desktop change over given flags, and the flags after it.
    static std::pair<ScreenSpaceActiveChangeAction, Flags> activeSpaceChangeAction(Flags flags);
};

} // namespace WindowTools
