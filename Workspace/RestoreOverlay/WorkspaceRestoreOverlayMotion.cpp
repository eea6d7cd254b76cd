/*
 * Maps progress values to what the views draw: the status block, a cluster between two layouts and
 * the active rail. The functions keep no state, so equal inputs give equal frames.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <algorithm>

namespace Workspace::WorkspaceRestoreOverlayMotion {

StatusBlockFrame statusBlockFrame(double p, bool reduceMotion) {
    StatusBlockFrame frame;
    // A spring may overshoot; opacities stay within 0…1.
    const double shown = std::clamp(p, 0.0, 1.0);
    frame.runningOpacity = 1 - shown;
    frame.outcomeOpacity = shown;
    // The frame's defaults serve as the resting offsets, scales and blurs.
    if (reduceMotion) {
        return frame;
    }
    // Offsets and scales take the raw value so the spring's overshoot shows: at p = 1.05 the
    // outcome sits at -0.5 with scale 1.002.
    frame.runningOffset = -8 * p;
    frame.runningScale = 1 - 0.02 * p;
    frame.runningBlur = 3 * shown;
    frame.outcomeOffset = 10 * (1 - p);
    frame.outcomeScale = 0.96 + 0.04 * p;
    frame.outcomeBlur = 3 * (1 - shown);
    return frame;
}

WorkspaceRestoreAppGridLayout::ClusterPlacement interpolatePlacement(
    const WorkspaceRestoreAppGridLayout::ClusterPlacement& from,
    const WorkspaceRestoreAppGridLayout::ClusterPlacement& to, double p) {
    const auto mix = [p](double a, double b) { return a + (b - a) * p; };
    auto placement = to;
    placement.center = CGPointMake(mix(from.center.x, to.center.x), mix(from.center.y, to.center.y));
    placement.scale = mix(from.scale, to.scale);
    placement.opacity = std::clamp(mix(from.opacity, to.opacity), 0.0, 1.0);
    // Overshoot could push a shrinking size below zero: 40 to 0 at p = 1.05 gives -2, held at 0.
    placement.metrics.iconSize = std::max(mix(from.metrics.iconSize, to.metrics.iconSize), 0.0);
    placement.metrics.spacing = std::max(mix(from.metrics.spacing, to.metrics.spacing), 0.0);
    placement.metrics.railGap = std::max(mix(from.metrics.railGap, to.metrics.railGap), 0.0);
    return placement;
}

double clusterInsertionDelayFor(bool isActive, bool anyCompletedVisible) {
    return isActive && anyCompletedVisible ? clusterInsertionDelay : 0;
}

// Halfway, at 0.5, the look is tint 0.58, glow 0.355, radius 5.5 and highlight 0.5.
RailLook activeRailLook(double sweepMix) {
    const double mix = std::clamp(sweepMix, 0.0, 1.0);
    return {0.88 + (0.28 - 0.88) * mix, 0.45 + (0.26 - 0.45) * mix, 6 + (5 - 6) * mix, mix};
}

} // namespace Workspace::WorkspaceRestoreOverlayMotion
