/*
 * Keeps the current Mission Control mode and publishes entering and leaving as separate events.
 * The work of observing is left to an implementation chosen by system version, which gets a weak
 * pointer to the observer as its delegate and is restarted on each wake event. `handleEnter` and
 * `handleExit` change the mode under a lock and decide there whether an event is due, then send it
 * after the lock is released.
 */
#include "WindowTools/Monitoring/MissionControlObserver.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "WindowTools/Monitoring/MissionControlObserver27.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Monitoring/WakeEventPublisher.hpp"

#include <cmath>

namespace WindowTools {

namespace Logger = CoreSupport::Logger;

std::string description(MissionControlMode mode) {
    switch (mode) {
    case MissionControlMode::inactive:
        return "inactive";
    case MissionControlMode::showAllWindows:
        return "showAllWindows";
    case MissionControlMode::showFrontWindows:
        return "showFrontWindows";
    case MissionControlMode::showDesktop:
        return "showDesktop";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "inactive";
}

std::shared_ptr<MissionControlObserver> MissionControlObserver::shared() {
    return sharedSlot<MissionControlObserver>().get([] {
        auto wakes = WakeEventPublisher(Combine::ExecutorScheduler::mainActor(),
                                        WakeEventPublisher::Source::systemWake |
                                            WakeEventPublisher::Source::displayConfiguration,
                                        [] { return std::set<std::string>(); }, 0.3, 2, 0.0, 30.0);
        return make(defaultImplementationFactory(), wakes.eraseToAnyPublisher());
    });
}

void MissionControlObserver::resetSharedForTesting() { sharedSlot<MissionControlObserver>().reset(); }

bool MissionControlObserver::usesWindowServerImplementation() {
    // Asked once and kept, as the system version cannot change while the process runs.
    static const bool atLeast27 = Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({27, 0, 0});
    return atLeast27;
}

MissionControlObserver::ImplementationFactory MissionControlObserver::defaultImplementationFactory() {
    return [](std::weak_ptr<MissionControlObserverDelegate> delegate)
               -> std::shared_ptr<MissionControlObserverImplementation> {
        if (usesWindowServerImplementation()) {
            return MissionControlObserver27::make(std::move(delegate));
        }
        return MissionControlObserverLegacy::make(std::move(delegate));
    };
}

std::shared_ptr<MissionControlObserver> MissionControlObserver::make(ImplementationFactory factory,
                                                                     Combine::AnyPublisher<WakeEvent> wakeEvents) {
    auto observer = std::make_shared<MissionControlObserver>(Private{});
    std::weak_ptr<MissionControlObserver> weak = observer;
    observer->wakeSubscription_ = wakeEvents.receiveOn(Combine::ExecutorScheduler::mainActor())
                                      .sink([weak](const WakeEvent&) {
                                          if (auto observer = weak.lock()) {
                                              Logger::verbose("🌅 WakeEventPublisher, restarting MissionControlObserver");
                                              observer->implementation_->restartObserving();
                                          }
                                      });
    // The factory needs a weak pointer to the observer, which does not exist until make_shared has
    // returned, so this cannot move into the constructor. Observing starts only once the field is
    // set.
    observer->implementation_ = factory(weak);
    observer->implementation_->startObserving();
    return observer;
}

MissionControlObserver::~MissionControlObserver() {
    // Null when the observer is destroyed before `make` has stored an implementation, for instance
    // because the factory threw.
    if (implementation_) {
        implementation_->stopObserving();
    }
}

bool MissionControlObserver::isActive() const { return currentMissionControlMode() != MissionControlMode::inactive; }

Combine::AnyPublisher<Combine::Void> MissionControlObserver::enterPublisher() const {
    // Because of the hop to the main actor, the mode may have changed again by the time a
    // subscriber hears of the event.
    return enterEventSubject_.receiveOn(Combine::ExecutorScheduler::mainActor());
}

Combine::AnyPublisher<Combine::Void> MissionControlObserver::exitPublisher() const {
    return exitEventSubject_.receiveOn(Combine::ExecutorScheduler::mainActor());
}

MissionControlMode MissionControlObserver::currentMissionControlMode() const {
    std::lock_guard lock(modeLock_);
    return missionControlMode_;
}

// The new mode is always stored, but an event goes out only on the step from inactive: going from
// showAllWindows to showDesktop is silent.
void MissionControlObserver::handleEnter(MissionControlMode mode) {
    {
        std::lock_guard lock(modeLock_);
        auto previous = std::exchange(missionControlMode_, mode);
        if (previous != MissionControlMode::inactive) {
            return;
        }
    }
    Logger::verbose("Enter Mission Control");
    enterEventSubject_.send();
}

// Leaving an active mode always publishes. When already inactive, only a forced exit does, and
// only 300 ms or more after the last published one: after an exit at 100.0 s, a forced one at
// 100.2 s is dropped and one at 100.3 s goes out. Rounding to whole nanoseconds keeps
// floating-point error in the subtraction from dropping a gap of exactly 0.3 s.
void MissionControlObserver::handleExit(bool forcePublish) {
    double uptime = Foundation::ProcessInfo::processInfo().systemUptime();
    {
        std::lock_guard lock(modeLock_);
        auto previous = std::exchange(missionControlMode_, MissionControlMode::inactive);
        if (previous == MissionControlMode::inactive && (!forcePublish || std::llround((uptime - lastExitPublishUptime_) * 1e9) < 300'000'000)) {
            return;
        }
        // Stamped for ordinary and forced exits alike, so a forced exit just after an ordinary one
        // is held back too.
        lastExitPublishUptime_ = uptime;
    }
    Logger::verbose("Exit Mission Control");
    exitEventSubject_.send();
}

} // namespace WindowTools
