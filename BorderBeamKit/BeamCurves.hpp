#pragma once

namespace BorderBeamKit {

// Cubic Bézier timing curves from (0, 0) to (1, 1). The parameter is found by a fixed number of halvings, which
// sets their precision: beamEaseInOut(0.5) is 0.4998, not 0.5.

// Control points (0.25, 0.1) and (0.25, 1): the ease curve.
double beamEase(double x);
// Control points (0.42, 0) and (0.58, 1): the ease-in-out curve.
double beamEaseInOut(double x);

} // namespace BorderBeamKit
