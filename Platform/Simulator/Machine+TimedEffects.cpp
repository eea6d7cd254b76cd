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
    // A machine that runs for weeks keeps the latest effects, not all: far more than any run reads back, and
    // the oldest half goes at once, so that an effect noted costs no more than before.
    constexpr std::size_t kept = 4096;
    if (timedEffects_.size() >= 2 * kept) {
        timedEffects_.erase(timedEffects_.begin(), timedEffects_.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    timedEffects_.push_back(TimedEffect{kind, std::move(target), start, Concurrency::ContinuousClock::now()});
}

} // namespace Simulator
