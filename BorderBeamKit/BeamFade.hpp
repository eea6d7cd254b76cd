#pragma once

#include "Platform/Foundation/Values/Date.hpp"

namespace BorderBeamKit {

// One fade of the beam's intensity from `from` to `target` over `duration` seconds after `start`, on the ease curve.
struct BeamFade {
    double from = 0;
    double target = 0;
    Foundation::Date start = Foundation::Date::distantPast();
    double duration = 0;

    // From 0 to 0, long ago: its value is 0 at every date.
    static constexpr BeamFade resting() { return BeamFade{}; }

    // `from` before the start, `target` once the duration has passed, eased in between; `target` at every date
    // when the duration is not positive.
    double value(Foundation::Date date) const;

    friend bool operator==(const BeamFade&, const BeamFade&) = default;
};

} // namespace BorderBeamKit
