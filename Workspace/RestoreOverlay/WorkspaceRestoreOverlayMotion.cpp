#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Workspace::WorkspaceRestoreOverlayMotion {

double Spring::progress(double seconds) const {
    if (seconds <= 0) {
        return 0;
    }
    if (response <= 0) {
        return 1;
    }
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta >= 1) {
        // Critically damped (and anything stiffer is treated as such).
        return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double Spring::settlingDuration() const {
    if (response <= 0) {
        return 0;
    }
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    if (zeta >= 1) {
        // (1 + ωt)·e^(−ωt) falls below 1e-3 at ωt ≈ 9.23.
        return 9.24 / omega;
    }
    // The envelope e^(−ζωt) / √(1 − ζ²) bounds the distance to the target.
    return std::log(1000 / std::sqrt(1 - zeta * zeta)) / (zeta * omega);
}

double Curve::progress(double seconds) const {
    if (duration <= 0) {
        return seconds >= 0 ? 1 : 0;
    }
    const double fraction = std::clamp(seconds / duration, 0.0, 1.0);
    return CAMediaTimingFunction(c1x, c1y, c2x, c2y).evaluate(fraction);
}

double Timing::progress(double secondsSinceStart) const {
    const double into = secondsSinceStart - delay;
    if (into <= 0) {
        return 0;
    }
    if (spring) {
        return into >= spring->settlingDuration() ? 1 : spring->progress(into);
    }
    return curve.progress(into);
}

double Timing::totalDuration() const { return delay + (spring ? spring->settlingDuration() : curve.duration); }

StatusBlockFrame statusBlockFrame(double p, bool reduceMotion) {
    StatusBlockFrame frame;
    // A spring may overshoot; opacities stay within 0…1.
    const double shown = std::clamp(p, 0.0, 1.0);
    frame.runningOpacity = 1 - shown;
    frame.outcomeOpacity = shown;
    if (reduceMotion) {
        return frame;
    }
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
    placement.metrics.iconSize = std::max(mix(from.metrics.iconSize, to.metrics.iconSize), 0.0);
    placement.metrics.spacing = std::max(mix(from.metrics.spacing, to.metrics.spacing), 0.0);
    placement.metrics.railGap = std::max(mix(from.metrics.railGap, to.metrics.railGap), 0.0);
    return placement;
}

double clusterInsertionDelayFor(bool isActive, bool anyCompletedVisible) {
    return isActive && anyCompletedVisible ? clusterInsertionDelay : 0;
}

RailLook activeRailLook(double sweepMix) {
    const double mix = std::clamp(sweepMix, 0.0, 1.0);
    return {0.88 + (0.28 - 0.88) * mix, 0.45 + (0.26 - 0.45) * mix, 6 + (5 - 6) * mix, mix};
}

void MotionValue::animate(double target, double now, std::optional<Timing> timing) {
    if (target == to_) {
        return;
    }
    if (!timing) {
        jump(target);
        return;
    }
    from_ = value(now);
    to_ = target;
    start_ = now;
    timing_ = timing;
}

void MotionValue::jump(double value) {
    from_ = value;
    to_ = value;
    timing_.reset();
}

double MotionValue::value(double now) const {
    if (!timing_) {
        return to_;
    }
    const double elapsed = now - start_;
    if (elapsed >= timing_->totalDuration()) {
        return to_;
    }
    return from_ + (to_ - from_) * timing_->progress(elapsed);
}

bool MotionValue::isMoving(double now) const { return timing_ && now - start_ < timing_->totalDuration(); }

} // namespace Workspace::WorkspaceRestoreOverlayMotion
