#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <string>

namespace Simulator {

// One effect that took time on the machine's clock, from the request that started it to the moment it landed.
// Tests and benchmarks read these to know what a run had to wait for.
struct TimedEffect {
    enum class Kind {
        desktopSwitch,    // target: the Space's UUID
        desktopAdded,     // target: the display's UUID (one entry per created desktop)
        launch,           // target: the bundle identifier
        newWindow,        // target: the bundle identifier
        minimize,         // target: the window's number
        unminimize,       // target: the window's number
        enterFullScreen,  // target: the window's number
        exitFullScreen,   // target: the window's number
    };

    Kind kind = Kind::desktopSwitch;
    std::string target;
    Concurrency::Instant start;
    Concurrency::Instant end;

    Concurrency::Duration duration() const { return end - start; }
    friend bool operator==(const TimedEffect&, const TimedEffect&) = default;
};

const char* timedEffectKindName(TimedEffect::Kind kind);

} // namespace Simulator
