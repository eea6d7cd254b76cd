#pragma once

#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"

#include <optional>

// The overlay's animations that are only motion, as data: the springs, curves, durations and delays the views run
// on the animation clock (`CACurrentMediaTime`), and a value that moves between two numbers along one of them.
// Plain code, so the timings can be checked without drawing.
namespace Workspace::WorkspaceRestoreOverlayMotion {

// A spring given by the time of one undamped swing and the share of critical damping.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.86;
    double blendDuration = 0;
    friend bool operator==(const Spring&, const Spring&) = default;

    // The share of the way covered after `seconds` (0 at the start, 1 at rest; above 1 while it overshoots).
    double progress(double seconds) const;
    // From when the spring stays within a thousandth of its target.
    double settlingDuration() const;
};

// A cubic timing curve from (0, 0) to (1, 1) over a duration, after a delay.
struct Curve {
    double c1x = 0.42;
    double c1y = 0;
    double c2x = 0.58;
    double c2y = 1;
    double duration = 0.25;
    friend bool operator==(const Curve&, const Curve&) = default;

    static Curve easeInOut(double duration) { return {0.42, 0, 0.58, 1, duration}; }
    static Curve easeOut(double duration) { return {0, 0, 0.58, 1, duration}; }
    static Curve timingCurve(double c1x, double c1y, double c2x, double c2y, double duration) {
        return {c1x, c1y, c2x, c2y, duration};
    }
    double progress(double seconds) const;
};

// One animation: a spring or a curve, started after a delay.
struct Timing {
    std::optional<Spring> spring;
    Curve curve;
    double delay = 0;
    friend bool operator==(const Timing&, const Timing&) = default;

    static Timing of(Spring spring, double delay = 0) { return {spring, {}, delay}; }
    static Timing of(Curve curve, double delay = 0) { return {std::nullopt, curve, delay}; }
    double progress(double secondsSinceStart) const;
    // Delay plus the time to come to rest.
    double totalDuration() const;
};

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

// A number moving from one value to another along a timing on the animation clock. Without a timing it is at its
// target at once.
class MotionValue {
public:
    explicit MotionValue(double value = 0) : from_(value), to_(value) {}

    // Moves toward `target` from where it is at `now`; the same target again changes nothing.
    void animate(double target, double now, std::optional<Timing> timing);
    // Stands at `value` at once.
    void jump(double value);
    double value(double now) const;
    double target() const { return to_; }
    bool isMoving(double now) const;
    const std::optional<Timing>& timing() const { return timing_; }

private:
    double from_;
    double to_;
    double start_ = 0;
    std::optional<Timing> timing_;
};

} // namespace Workspace::WorkspaceRestoreOverlayMotion
