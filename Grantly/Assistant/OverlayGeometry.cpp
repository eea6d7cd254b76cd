/*
 * Computes where the card rests and the path it takes to get there, in coordinates whose y grows
 * upward. launchProgress turns elapsed time into a fraction, which launchFrame can take to place
 * the card between its start and the resting place. The functions keep no state.
 */
#include "Grantly/Assistant/OverlayGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace Grantly::OverlayGeometry {

CGPoint overlayOrigin(CGRect settings, CGRect visible) {
    // A settings window at x 0 and 900 wide gives 0 + 170 + 100 - 8 = 262; at 700 wide or less the
    // result stays at 162.
    double x = CGRectGetMinX(settings) + 170 + std::max(0.0, settings.size.width - 700) / 2 - 8;
    double y = CGRectGetMinY(settings) - windowSize.height - 8;
    x = std::max(x, CGRectGetMinX(visible) + 8);
    y = std::max(y, CGRectGetMinY(visible) + 8);
    x = std::min(x, CGRectGetMaxX(visible) - windowSize.width - 8);
    y = std::min(y, CGRectGetMaxY(visible) - windowSize.height - 8);
    return CGPointMake(x, y);
}

double launchProgress(double elapsed) {
    // A time before the start counts as 0 and gives progress 0.
    double t = std::max(0.0, elapsed);
    double omegaT = launchAngularFrequency * t;
    // After 0.72 seconds omegaT is a full turn, about 6.28, and the progress is about 0.986, not
    // quite 1.
    return std::clamp(1 - (1 + omegaT) * std::exp(-omegaT), 0.0, 1.0);
}

CGRect launchFrame(CGRect from, CGRect to, double p) {
    double width = from.size.width + (to.size.width - from.size.width) * p;
    double height = from.size.height + (to.size.height - from.size.height) * p;
    double fx = CGRectGetMidX(from), fy = CGRectGetMidY(from);
    double tx = CGRectGetMidX(to), ty = CGRectGetMidY(to);
    // A distance of 500 gives a lift of 90, while one of 100 gives 18 and is raised to 44.
    double lift = std::clamp(0.18 * std::hypot(tx - fx, ty - fy), 44.0, 140.0);
    double cx = (fx + tx) / 2, cy = std::max(fy, ty) + lift;
    // The three weights sum to 1; at p = 0 only the start counts and at p = 1 only the end, so the
    // centre meets both exactly.
    double a = (1 - p) * (1 - p), b = 2 * (1 - p) * p, c = p * p;
    double x = a * fx + b * cx + c * tx;
    double y = a * fy + b * cy + c * ty;
    return CGRectMake(x - width / 2, y - height / 2, width, height);
}

} // namespace Grantly::OverlayGeometry
