#pragma once

#include "Platform/Combine/Combine.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"
#include "WindowTools/Monitoring/WakeDisplayReadiness.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace WindowTools {

// Tells that the machine came back from sleep (or, if asked, that the display configuration changed) once the
// display hardware and every screen's current desktop read as ready and unchanged for long enough, or once the
// longest wait has passed: one `WakeEvent` per settle run, one run at a time. Triggers that come while a run is
// active are dropped: that run's readings already cover them.
class WakeEventPublisher final : public Combine::PublisherBase<WakeEventPublisher, WakeEvent> {
public:
    // Which trigger groups start a run.
    struct Source {
        std::int64_t rawValue = 0;

        static const Source systemWake;
        static const Source displayConfiguration;

        constexpr bool contains(Source other) const { return (rawValue & other.rawValue) == other.rawValue; }
        friend constexpr Source operator|(Source a, Source b) { return Source{a.rawValue | b.rawValue}; }
        friend constexpr bool operator==(Source, Source) = default;
    };

    using RequiredDisplayIdentifiers = std::function<std::set<std::string>()>;

    WakeEventPublisher(std::shared_ptr<Combine::Scheduler> scheduler, Source sources,
                       RequiredDisplayIdentifiers requiredDisplayIdentifiers, double settleCheckInterval,
                       std::int64_t requiredStableTicks, double minimumStableDuration, double maximumDisplaySettleWait);

    void receive(std::shared_ptr<Combine::Subscriber<WakeEvent>> subscriber) const override;

    // The triggers of the chosen groups, merged, as empty values.
    Combine::AnyPublisher<Combine::Void> makeTriggerPublisher() const;

    // One settle run: records its start now; samples at once when subscribed, then every `settleCheckInterval` on
    // `scheduler`, until a sample is settled or the run has waited `maximumDisplaySettleWait`; emits one event and
    // finishes.
    static Combine::AnyPublisher<WakeEvent>
    settledDisplayPublisher(std::shared_ptr<Combine::Scheduler> scheduler,
                            RequiredDisplayIdentifiers requiredDisplayIdentifiers, double settleCheckInterval,
                            std::int64_t requiredStableTicks, double minimumStableDuration,
                            double maximumDisplaySettleWait);

    // One step of a run: both readings taken now.
    static WakeDisplaySettleProgress nextSettleProgress(const std::optional<WakeDisplaySettleProgress>& previous,
                                                        Foundation::Date now, Foundation::Date settleBeganAt,
                                                        const RequiredDisplayIdentifiers& requiredDisplayIdentifiers,
                                                        const WakeDisplaySettleLimits& limits);
    // The same over readings already taken.
    static WakeDisplaySettleProgress nextSettleProgress(const std::optional<WakeDisplaySettleProgress>& previous,
                                                        WakeDisplayReadinessSnapshot snapshot, Foundation::Date now,
                                                        Foundation::Date settleBeganAt,
                                                        const WakeDisplaySettleLimits& limits);

    // The readings (WakeEventPublisher+Sampling.cpp).
    static WakeDisplayHardwareReadinessSnapshot displayHardwareReadiness(const std::set<std::string>& required);
    static WakeDisplaySpaceReadinessSnapshot displaySpaceReadiness(const std::set<std::string>& required);
    static bool isDisplaySpaceReady(const std::set<std::string>& required);

    const std::shared_ptr<Combine::Scheduler>& scheduler() const { return scheduler_; }
    Source sources() const { return sources_; }

private:
    std::shared_ptr<Combine::Scheduler> scheduler_;
    Source sources_;
    RequiredDisplayIdentifiers requiredDisplayIdentifiers_;
    double settleCheckInterval_;
    std::int64_t requiredStableTicks_;
    double minimumStableDuration_;
    double maximumDisplaySettleWait_;
};

inline constexpr WakeEventPublisher::Source WakeEventPublisher::Source::systemWake{1};
inline constexpr WakeEventPublisher::Source WakeEventPublisher::Source::displayConfiguration{2};

} // namespace WindowTools
