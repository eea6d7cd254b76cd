#include "Platform/SwiftUI/Animation.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SwiftUI {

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

MotionTicker::MotionTicker(std::function<bool(double now)> isMoving, std::function<void()> frame)
    : isMoving_(std::move(isMoving)), frame_(std::move(frame)) {}

MotionTicker::~MotionTicker() = default;

void MotionTicker::update() {
    if (!isMoving_(CACurrentMediaTime())) {
        if (link_) {
            link_->setPaused(true);
        }
        return;
    }
    if (!link_) {
        link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) { tick(); });
        link_->addToRunLoop();
    } else {
        link_->setPaused(false);
    }
}

bool MotionTicker::isRunning() const { return link_ && !link_->isPaused(); }

void MotionTicker::tick() {
    frame_();
    // Pausing from inside the link's own call is safe: the driver calls only the links still registered.
    if (link_ && !isMoving_(CACurrentMediaTime())) {
        link_->setPaused(true);
    }
}

} // namespace SwiftUI
