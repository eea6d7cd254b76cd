/*
 * Turns wake and display-configuration triggers into one WakeEvent per settle run. For each
 * subscriber, receive() makes a WakeRunSubscription that listens to the merged triggers and starts
 * a run when none is active. A run is a timer chain: each tick takes a sample and folds it into
 * the progress of the previous one, and the first finished progress becomes the event and ends the
 * chain. A run's progress lives inside its chain, while the subscription's mutex guards only which
 * run is active and whether the subscriber has stopped.
 */
#include "WindowTools/Monitoring/WakeEventPublisher.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/TimerPublisher.hpp"
#include "WindowTools/Monitoring/QuotedList.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"

#include <mutex>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

namespace {

void logTimeout(const WakeDisplaySettleProgress& progress) {
    const CoreSupport::LogSite site{"WindowTools/WakeEventPublisher",
                                    "settledDisplayPublisher(scheduler:requiredDisplayIdentifiers:settleCheckInterval:"
                                    "requiredStableTicks:minimumStableDuration:maximumDisplaySettleWait:)",
                                    __LINE__};
    auto log = [&](const char* message, const std::set<std::string>& identifiers) {
        // An empty list logs nothing, so a timeout with only one side unready writes a single
        // message.
        if (!identifiers.empty()) {
            Logger::debugAt(Logger::items(message, quotedList({identifiers.begin(), identifiers.end()})), " ", site);
        }
    };
    log("Wake display hardware readiness timed out", progress.snapshot.hardware.unreadyDisplayIdentifiers());
    log("Wake display space readiness timed out", progress.snapshot.displaySpace.unreadyDisplayIdentifiers());
}

// Triggers to runs, one run at a time: a trigger that comes while a run is active is dropped, since that run's
// later samples see whatever the trigger announced.
class WakeRunSubscription final : public Combine::Conduit<WakeEvent> {
public:
    WakeRunSubscription(std::shared_ptr<Combine::Subscriber<WakeEvent>> subscriber,
                        std::function<Combine::AnyPublisher<WakeEvent>()> makeRun)
        : Conduit(std::move(subscriber)), makeRun_(std::move(makeRun)) {}

    void listen(const Combine::AnyPublisher<Combine::Void>& triggers) {
        auto token = triggers.sink([weak = weakSelf<WakeRunSubscription>()] {
            if (auto self = weak.lock()) {
                self->startRun();
            }
        });
        // Declared after the token, so it is released first: if the subscription stopped while
        // sink was running, the early return drops the token, and thereby cancels it, outside the
        // lock.
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        triggers_ = std::move(token);
    }

protected:
    // Both tokens are moved into locals declared before the lock. Locals are destroyed in reverse
    // order, so the mutex is free again by the time the tokens are cancelled, and a cancellation
    // that calls back into this object cannot deadlock.
    void didStop() override {
        Combine::AnyCancellable triggers;
        Combine::AnyCancellable run;
        std::lock_guard lock(mutex_);
        stopped_ = true;
        triggers = std::move(triggers_);
        run = std::move(run_);
    }

private:
    void startRun() {
        std::uint64_t id;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || running_) {
                return;
            }
            // Set before the run is subscribed, because the run can finish inside sink; setting it
            // afterwards would leave it true with no run to clear it.
            running_ = true;
            id = ++runID_;
        }
        auto weak = weakSelf<WakeRunSubscription>();
        // The run may end inside `sink`, when its first sample already settles.
        auto token = makeRun_().sink(
            [weak, id](Combine::Completion) {
                // The completion carries its run's number, so a late completion of run 1 cannot
                // mark run 2 as ended.
                if (auto self = weak.lock()) {
                    self->runEnded(id);
                }
            },
            [weak](const WakeEvent& event) {
                if (auto self = weak.lock()) {
                    self->send(event);
                }
            });
        std::lock_guard lock(mutex_);
        // Keeps the token only while this run is still the active one. If the run already ended
        // inside sink, there is nothing left to hold. If the subscriber stopped meanwhile,
        // dropping the token cancels the run.
        if (running_ && runID_ == id && !stopped_) {
            run_ = std::move(token);
        }
    }

    void runEnded(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (runID_ == id) {
            // run_ is left alone: the finished run's token stays until the next run replaces it or
            // didStop takes it.
            running_ = false;
        }
    }

    std::function<Combine::AnyPublisher<WakeEvent>()> makeRun_;
    // Guards the members below. makeRun_ is set at construction and only called afterwards, so it
    // needs no lock.
    std::mutex mutex_;
    Combine::AnyCancellable triggers_;
    Combine::AnyCancellable run_;
    // The number of the latest run. It is raised before each run, so the first run is 1 and no run
    // has number 0.
    std::uint64_t runID_ = 0;
    bool running_ = false;
    bool stopped_ = false;
};

} // namespace

WakeEventPublisher::WakeEventPublisher(std::shared_ptr<Combine::Scheduler> scheduler, Source sources,
                                       RequiredDisplayIdentifiers requiredDisplayIdentifiers, double settleCheckInterval,
                                       std::int64_t requiredStableTicks, double minimumStableDuration,
                                       double maximumDisplaySettleWait)
    : scheduler_(std::move(scheduler)), sources_(sources), requiredDisplayIdentifiers_(std::move(requiredDisplayIdentifiers)),
      settleCheckInterval_(settleCheckInterval), requiredStableTicks_(requiredStableTicks),
      minimumStableDuration_(minimumStableDuration), maximumDisplaySettleWait_(maximumDisplaySettleWait) {}

// Each chosen group adds its publishers: four for systemWake, two for displayConfiguration. One
// physical change may fire several of them, which is harmless because triggers during an active
// run are dropped.
Combine::AnyPublisher<Combine::Void> WakeEventPublisher::makeTriggerPublisher() const {
    auto toVoid = [](const Foundation::Notification&) { return Combine::Void{}; };
    auto& workspace = NSWorkspace::sharedWorkspace().notificationCenter();
    std::vector<Combine::AnyPublisher<Combine::Void>> triggers;
    if (sources_.contains(Source::systemWake)) {
        triggers.push_back(workspace.publisher(NSWorkspaceDidWakeNotification).map(toVoid));
        triggers.push_back(workspace.publisher(NSWorkspaceScreensDidWakeNotification).map(toVoid));
        triggers.push_back(workspace.publisher(NSWorkspaceSessionDidBecomeActiveNotification).map(toVoid));
        triggers.push_back(
            Foundation::NotificationCenter::distributedCenter().publisher(screenIsUnlockedNotification).map(toVoid));
    }
    if (sources_.contains(Source::displayConfiguration)) {
        triggers.push_back(Foundation::NotificationCenter::defaultCenter()
                               .publisher(NSApplicationDidChangeScreenParametersNotification)
                               .map(toVoid));
        triggers.push_back(WakeDisplayReconfigurationMonitor::shared()
                               ->eventPublisher()
                               .filter([](WakeDisplayReconfigurationEvent event) {
                                   // Only the end of a reconfiguration starts a run; began,
                                   // displayAdded and displayRemoved are filtered out.
                                   return event == WakeDisplayReconfigurationEvent::completed;
                               })
                               .map([](WakeDisplayReconfigurationEvent) { return Combine::Void{}; }));
    }
    if (triggers.empty()) {
        // Never emits, never finishes.
        return Combine::PassthroughSubject<Combine::Void>().eraseToAnyPublisher();
    }
    // The empty case has returned above, so front() exists, and the loop starts at 1 because the
    // first publisher is already in.
    auto merged = triggers.front();
    for (std::size_t index = 1; index < triggers.size(); ++index) {
        merged = merged.merge(triggers[index]);
    }
    return merged;
}

void WakeEventPublisher::receive(std::shared_ptr<Combine::Subscriber<WakeEvent>> subscriber) const {
    // Copies the settings instead of capturing this, so the subscription goes on working after the
    // publisher is gone, as when it was a temporary.
    auto makeRun = [scheduler = scheduler_, required = requiredDisplayIdentifiers_, interval = settleCheckInterval_,
                    ticks = requiredStableTicks_, minimum = minimumStableDuration_,
                    maximum = maximumDisplaySettleWait_] {
        return settledDisplayPublisher(scheduler, required, interval, ticks, minimum, maximum);
    };
    auto subscription = std::make_shared<WakeRunSubscription>(std::move(subscriber), std::move(makeRun));
    subscription->start();
    // Triggers are connected last, so no run can begin before start() has returned.
    subscription->listen(makeTriggerPublisher());
}

Combine::AnyPublisher<WakeEvent>
WakeEventPublisher::settledDisplayPublisher(std::shared_ptr<Combine::Scheduler> scheduler,
                                            RequiredDisplayIdentifiers requiredDisplayIdentifiers,
                                            double settleCheckInterval, std::int64_t requiredStableTicks,
                                            double minimumStableDuration, double maximumDisplaySettleWait) {
    using Progress = std::optional<WakeDisplaySettleProgress>;
    // Serves both as the start of the wait and as the first date in the chain, so the first sample
    // sees zero elapsed time. With an interval of 0.3 the samples fall at about 0, 0.3 and 0.6
    // seconds.
    auto settleBeganAt = Foundation::Date::now();
    WakeDisplaySettleLimits limits{requiredStableTicks, minimumStableDuration, maximumDisplaySettleWait};
    return Foundation::TimerPublisher(Concurrency::seconds(settleCheckInterval), std::move(scheduler))
        .prepend(settleBeganAt)
        .scan(Progress(),
              [settleBeganAt, limits, required = std::move(requiredDisplayIdentifiers)](const Progress& previous,
                                                                                         const Foundation::Date& now) {
                  // Always yields a filled optional. Only the seed passed to scan is empty, which
                  // is why the steps below may dereference without checking.
                  return Progress(nextSettleProgress(previous, now, settleBeganAt, required, limits));
              })
        .first([](const Progress& progress) { return progress->isFinished(); })
        .map([](const Progress& progress) {
            // A run that timed out still emits its event, with the last snapshot and timedOut set,
            // so a subscriber has to look at that flag.
            if (progress->timedOut) {
                logTimeout(*progress);
            }
            return WakeEvent{progress->settleBeganAt, progress->emittedAt, progress->snapshot.hardware,
                             progress->snapshot.displaySpace, progress->timedOut};
        });
}

WakeDisplaySettleProgress WakeEventPublisher::nextSettleProgress(const std::optional<WakeDisplaySettleProgress>& previous,
                                                                 Foundation::Date now, Foundation::Date settleBeganAt,
                                                                 const RequiredDisplayIdentifiers& requiredDisplayIdentifiers,
                                                                 const WakeDisplaySettleLimits& limits) {
    // Asked anew for each sample, so the required displays may change during a run. Without a
    // function nothing is required.
    auto required = requiredDisplayIdentifiers ? requiredDisplayIdentifiers() : std::set<std::string>();
    auto hardware = displayHardwareReadiness(required);
    auto displaySpace = displaySpaceReadiness(required);
    return nextSettleProgress(previous, WakeDisplayReadinessSnapshot{std::move(hardware), std::move(displaySpace)}, now,
                              settleBeganAt, limits);
}

WakeDisplaySettleProgress WakeEventPublisher::nextSettleProgress(const std::optional<WakeDisplaySettleProgress>& previous,
                                                                 WakeDisplayReadinessSnapshot snapshot,
                                                                 Foundation::Date now, Foundation::Date settleBeganAt,
                                                                 const WakeDisplaySettleLimits& limits) {
    const auto& hardware = snapshot.hardware;
    const auto& displaySpace = snapshot.displaySpace;
    // The two readings are taken one after the other, so they must also agree on the screens:
    // hardware {A, B} with spaces {A} is not ready even if each side looks complete by itself. No
    // screens at all is not ready either.
    bool ready = hardware.isReady() && !displaySpace.currentDisplayIdentifiers.empty() &&
                 displaySpace.missingRequiredDisplayIdentifiers.empty() &&
                 displaySpace.unresolvedDisplayIdentifiers.empty() &&
                 hardware.currentDisplayIdentifiers == displaySpace.currentDisplayIdentifiers;
    // The verdict has to be worked out before this move; hardware and displaySpace refer into the
    // snapshot and must not be read afterwards.
    return advanceSettleProgress(previous, std::move(snapshot), ready, now, settleBeganAt, limits);
}

} // namespace WindowTools
