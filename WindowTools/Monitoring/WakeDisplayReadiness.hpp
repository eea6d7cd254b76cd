#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The two readings that say whether displays can be trusted after a wake or a display change (what the display
// hardware reports, and each screen's current desktop), and the progress of a settle run that samples both until
// they stay ready and unchanged.
namespace WindowTools {

// The cross-check of one hardware reading: what AppKit lists against what CoreGraphics reports, and whether a
// display reconfiguration ran while the lists were read.
struct WakeDisplayInventorySnapshot {
    std::set<std::uint32_t> appKitDisplayIDs;
    std::set<std::uint32_t> appKitActiveDisplayIDs;
    std::set<std::uint32_t> onlineDisplayIDs;
    std::set<std::uint32_t> activeDisplayIDs;
    std::int64_t appKitScreenCount = 0;
    std::int64_t unresolvedAppKitScreenCount = 0;
    bool onlineQuerySucceeded = false;
    bool activeQuerySucceeded = false;
    std::uint64_t configurationGeneration = 0;
    bool isConfigurationInProgress = false;
    bool configurationWasStableDuringQuery = false;

    bool displayQueriesSucceeded() const { return onlineQuerySucceeded && activeQuerySucceeded; }
    bool isConsistent() const;

    friend bool operator==(const WakeDisplayInventorySnapshot&, const WakeDisplayInventorySnapshot&) = default;
};

struct WakeDisplayHardwareReadinessSnapshot {
    struct Display {
        struct Mode {
            std::int64_t width = 0;
            std::int64_t height = 0;
            std::int64_t pixelWidth = 0;
            std::int64_t pixelHeight = 0;
            double refreshRate = 0;
            std::uint32_t ioFlags = 0;

            friend bool operator==(const Mode&, const Mode&) = default;
        };

        std::uint32_t displayID = 0;
        std::string displayIdentifier;
        CGRect frame;
        CGRect visibleFrame;
        double backingScaleFactor = 0;
        bool isOnline = false;
        bool isActive = false;
        bool isAsleep = false;
        std::optional<std::uint32_t> mirrorMasterDisplayID;
        std::optional<Mode> mode;

        bool isUsable() const;
        friend bool operator==(const Display& a, const Display& b);
    };

    std::set<std::string> currentDisplayIdentifiers;
    // Sorted by identifier.
    std::vector<Display> displays;
    std::set<std::string> missingRequiredDisplayIdentifiers;
    WakeDisplayInventorySnapshot inventory;

    WakeDisplayHardwareReadinessSnapshot() = default;
    WakeDisplayHardwareReadinessSnapshot(std::set<std::string> currentDisplayIdentifiers, std::vector<Display> displays,
                                         std::set<std::string> missingRequiredDisplayIdentifiers,
                                         WakeDisplayInventorySnapshot inventory);
    // Without an inventory: one derived from the displays, consistent as far as they go.
    WakeDisplayHardwareReadinessSnapshot(std::set<std::string> currentDisplayIdentifiers, std::vector<Display> displays,
                                         std::set<std::string> missingRequiredDisplayIdentifiers);

    bool isReady() const;
    std::set<std::string> unreadyDisplayIdentifiers() const;

    friend bool operator==(const WakeDisplayHardwareReadinessSnapshot&,
                           const WakeDisplayHardwareReadinessSnapshot&) = default;
};

struct WakeDisplaySpaceReadinessSnapshot {
    struct Display {
        std::string displayIdentifier;
        CGRect frame;
        CGRect visibleFrame;
        double backingScaleFactor = 0;
        std::uint64_t currentSpaceID = 0;
        // The desktop's key.
        std::string currentSpaceUUID;

        friend bool operator==(const Display& a, const Display& b);
    };

    std::set<std::string> currentDisplayIdentifiers;
    // Screens whose current desktop was found, sorted by identifier.
    std::vector<Display> displays;
    std::set<std::string> missingRequiredDisplayIdentifiers;
    // Screens the window server's desktop tables do not list.
    std::set<std::string> unresolvedDisplayIdentifiers;

    bool isReady() const;
    std::set<std::string> unreadyDisplayIdentifiers() const;

    friend bool operator==(const WakeDisplaySpaceReadinessSnapshot&, const WakeDisplaySpaceReadinessSnapshot&) = default;
};

// One sample of a settle run.
struct WakeDisplayReadinessSnapshot {
    WakeDisplayHardwareReadinessSnapshot hardware;
    WakeDisplaySpaceReadinessSnapshot displaySpace;

    friend bool operator==(const WakeDisplayReadinessSnapshot&, const WakeDisplayReadinessSnapshot&) = default;
};

// A run's state after one sample: how long the samples have been ready and identical, and whether that is enough
// or the run has waited too long.
template <class Snapshot> struct WakeDisplaySettleProgressOf {
    Snapshot snapshot;
    std::int64_t stableReadyTickCount = 0;
    std::optional<Foundation::Date> stableReadyBeganAt;
    Foundation::Date settleBeganAt;
    Foundation::Date emittedAt;
    bool timedOut = false;
    bool isSettled = false;

    bool isFinished() const { return timedOut || isSettled; }
    friend bool operator==(const WakeDisplaySettleProgressOf&, const WakeDisplaySettleProgressOf&) = default;
};

using WakeDisplaySettleProgress = WakeDisplaySettleProgressOf<WakeDisplayReadinessSnapshot>;
using WakeDisplayHardwareSettleProgress = WakeDisplaySettleProgressOf<WakeDisplayHardwareReadinessSnapshot>;
using WakeDisplayDesktopSettleProgress = WakeDisplaySettleProgressOf<WakeDisplaySpaceReadinessSnapshot>;

// The thresholds of a run.
struct WakeDisplaySettleLimits {
    std::int64_t requiredStableTicks = 2;
    double minimumStableDuration = 0;
    double maximumDisplaySettleWait = 30;
};

// One step of a run over any kind of sample: a ready sample equal to the previous one extends the series, any
// other ready sample starts it again at 1, a sample that is not ready resets it.
template <class Snapshot>
WakeDisplaySettleProgressOf<Snapshot> advanceSettleProgress(const std::optional<WakeDisplaySettleProgressOf<Snapshot>>& previous,
                                                            Snapshot snapshot, bool isReady, Foundation::Date now,
                                                            Foundation::Date settleBeganAt,
                                                            const WakeDisplaySettleLimits& limits) {
    WakeDisplaySettleProgressOf<Snapshot> next;
    if (isReady) {
        if (previous && previous->snapshot == snapshot) {
            next.stableReadyTickCount = previous->stableReadyTickCount + 1;
            next.stableReadyBeganAt = previous->stableReadyBeganAt.value_or(now);
        } else {
            next.stableReadyTickCount = 1;
            next.stableReadyBeganAt = now;
        }
        next.isSettled = next.stableReadyTickCount >= std::max<std::int64_t>(limits.requiredStableTicks, 1) &&
                         now.timeIntervalSince(*next.stableReadyBeganAt) >= std::max(limits.minimumStableDuration, 0.0);
    }
    next.timedOut = now.timeIntervalSince(settleBeganAt) >= limits.maximumDisplaySettleWait;
    next.snapshot = std::move(snapshot);
    next.settleBeganAt = settleBeganAt;
    next.emittedAt = now;
    return next;
}

// The step over hardware samples alone.
struct WakeDisplayHardwareSettlePolicy {
    static WakeDisplayHardwareSettleProgress advance(const std::optional<WakeDisplayHardwareSettleProgress>& previous,
                                                     WakeDisplayHardwareReadinessSnapshot snapshot, Foundation::Date now,
                                                     Foundation::Date settleBeganAt, const WakeDisplaySettleLimits& limits) {
        bool ready = snapshot.isReady();
        return advanceSettleProgress(previous, std::move(snapshot), ready, now, settleBeganAt, limits);
    }
};

// The step over desktop samples alone.
struct WakeDisplayDesktopSettlePolicy {
    static WakeDisplayDesktopSettleProgress advance(const std::optional<WakeDisplayDesktopSettleProgress>& previous,
                                                    WakeDisplaySpaceReadinessSnapshot snapshot, Foundation::Date now,
                                                    Foundation::Date settleBeganAt, const WakeDisplaySettleLimits& limits) {
        bool ready = snapshot.isReady();
        return advanceSettleProgress(previous, std::move(snapshot), ready, now, settleBeganAt, limits);
    }
};

// The one event a settle run emits: the readings that ended it and how it ended.
struct WakeEvent {
    Foundation::Date settleBeganAt;
    Foundation::Date emittedAt;
    WakeDisplayHardwareReadinessSnapshot displayHardwareReadiness;
    WakeDisplaySpaceReadinessSnapshot displaySpaceReadiness;
    bool didTimeoutWaitingForDisplaySpaces = false;

    // Both readings ready and listing the same displays; a timed-out event can be ready too.
    bool isReady() const;
    friend bool operator==(const WakeEvent&, const WakeEvent&) = default;
};

} // namespace WindowTools
