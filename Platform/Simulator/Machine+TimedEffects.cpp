#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/RecentLog.hpp"

namespace Simulator {

const char* timedEffectKindName(TimedEffect::Kind kind) {
    switch (kind) {
    case TimedEffect::Kind::desktopSwitch: return "desktopSwitch";
    case TimedEffect::Kind::desktopAdded: return "desktopAdded";
    case TimedEffect::Kind::launch: return "launch";
    case TimedEffect::Kind::newWindow: return "newWindow";
    case TimedEffect::Kind::minimize: return "minimize";
    case TimedEffect::Kind::unminimize: return "unminimize";
    case TimedEffect::Kind::enterFullScreen: return "enterFullScreen";
    case TimedEffect::Kind::exitFullScreen: return "exitFullScreen";
    }
    return "unknown";
}

std::vector<TimedEffect> Machine::timedEffects() const {
    std::lock_guard lock(mutex_);
    return timedEffects_;
}

void Machine::clearTimedEffects() {
    std::lock_guard lock(mutex_);
    timedEffects_.clear();
}

void Machine::noteTimedEffectLocked(TimedEffect::Kind kind, std::string target, Concurrency::Instant start) {
    // A machine that runs for weeks keeps the latest effects, not all: far more than any run reads back.
    appendKeepingLatest(timedEffects_, TimedEffect{kind, std::move(target), start, Concurrency::ContinuousClock::now()},
                        4096);
}

} // namespace Simulator
