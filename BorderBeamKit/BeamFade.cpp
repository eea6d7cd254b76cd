/*
 * Blends from the starting intensity to the target by eased, clamped progress, so dates outside
 * the fade give its end values.
 */
#include "BorderBeamKit/BeamFade.hpp"

#include "BorderBeamKit/BeamCurves.hpp"

#include <algorithm>

namespace BorderBeamKit {

double BeamFade::value(Foundation::Date date) const {
    // Also keeps the division below away from zero.
    if (duration > 0) {
        double progress = std::clamp(date.timeIntervalSince(start) / duration, 0.0, 1.0);
        return from + (target - from) * beamEase(progress);
    }
    return target;
}

} // namespace BorderBeamKit
