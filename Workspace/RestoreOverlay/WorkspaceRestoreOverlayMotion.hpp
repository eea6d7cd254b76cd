#pragma once

#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"

#include "Platform/SwiftUI/Animation.hpp"

#include <optional>

// The overlay's animations that are only motion, as data: the springs, curves, durations and delays the views run
// on the animation clock (`CACurrentMediaTime`). Plain code, so the timings can be checked without drawing.
namespace Workspace::WorkspaceRestoreOverlayMotion {

// The overlay's springs, curves and moving values are the framework's.
using SwiftUI::Curve;
using SwiftUI::MotionValue;
using SwiftUI::Spring;
using SwiftUI::Timing;

// The status block (running lines out, outcome in) when the restore reaches its end.
inline constexpr Spring statusBlockSpring{0.5, 0.86, 0};
// The pill's symbol growing from 0.65 to full size, a little after the block.
inline constexpr Spring pillSymbolSpring{0.46, 0.72, 0};
inline constexpr double pillSymbolDelay = 0.06;
inline constexpr double pillSymbolRunningScale = 0.65;
// The grid between two layouts.
inline constexpr Spring gridLayoutSpring{0.48, 0.86, 0};
// A status line's text changing.
inline Curve lineCrossFade() { return Curve::easeInOut(0.22); }
// A rail's tint, glow and highlight when the sweep starts or stops.
inline Curve railTintChange() { return Curve::easeInOut(0.26); }
// An icon's phase or in-progress state changing; the badge comes and goes with it.
inline Curve iconPhaseChange() { return Curve::easeInOut(0.22); }
inline constexpr double badgeInsertionScale = 0.75;
// A cluster coming into the grid: from the right, fading in; after a pause when the active cluster joins
// finished ones.
inline Curve clusterInsertion() { return Curve::easeOut(0.3); }
inline constexpr double clusterInsertionOffset = 22;
inline constexpr double clusterInsertionDelay = 0.14;
// A cluster leaving the grid fades out.
inline Curve clusterRemoval() { return Curve::easeInOut(0.35); }
// The Close button comes with a fade and from 6 points lower.
inline Curve closeButtonTransition() { return Curve::easeInOut(0.35); }
inline constexpr double closeButtonInsertionOffset = 6;

// What the status block shows at `p` of its way from running (0) to ended (1): the running lines fade out moving up,
// shrinking and blurring, the outcome fades in from below, growing and sharpening. Under reduce motion only the
// opacities move.
struct StatusBlockFrame {
    double runningOpacity = 1;
    double runningOffset = 0;
    double runningScale = 1;
    double runningBlur = 0;
    double outcomeOpacity = 0;
    double outcomeOffset = 0;
    double outcomeScale = 1;
    double outcomeBlur = 0;
};
StatusBlockFrame statusBlockFrame(double p, bool reduceMotion);

// A cluster's placement at `p` of the grid's spring from one layout to the next: position, scale, opacity and sizes
// move, the counts (lines, icons per line) are the new layout's.
WorkspaceRestoreAppGridLayout::ClusterPlacement interpolatePlacement(
    const WorkspaceRestoreAppGridLayout::ClusterPlacement& from,
    const WorkspaceRestoreAppGridLayout::ClusterPlacement& to, double p);
// The insertion waits when the active cluster comes in beside finished ones.
double clusterInsertionDelayFor(bool isActive, bool anyCompletedVisible);

// The active cluster's rail between resting (0) and sweeping (1): tint and glow dim, the highlight shows.
struct RailLook {
    double tintOpacity = 0.88;
    double glowOpacity = 0.45;
    double glowRadius = 6;
    double highlightOpacity = 0;
    friend bool operator==(const RailLook&, const RailLook&) = default;
};
RailLook activeRailLook(double sweepMix);

} // namespace Workspace::WorkspaceRestoreOverlayMotion
