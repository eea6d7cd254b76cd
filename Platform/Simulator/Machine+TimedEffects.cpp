#include "Platform/Simulator/Machine.hpp"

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
    timedEffects_.push_back(TimedEffect{kind, std::move(target), start, Concurrency::ContinuousClock::now()});
}

} // namespace Simulator
