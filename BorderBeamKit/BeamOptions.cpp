/*
 * Provides one shared default tuning, built on first use and then returned by reference.
 */
#include "BorderBeamKit/BeamOptions.hpp"

namespace BorderBeamKit {

const BeamTuning& BeamTuning::defaultTuning() {
    static const BeamTuning tuning{};
    return tuning;
}

} // namespace BorderBeamKit
