#include "Platform/QuartzCore/CADisplayLink.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"

CADisplayLink::CADisplayLink(std::function<void(CADisplayLink&)> target, Kind kind)
    : target_(std::move(target)), kind_(kind) {}

CADisplayLink::~CADisplayLink() { invalidate(); }

void CADisplayLink::addToRunLoop() {
    if (invalidated_) {
        return;
    }
    added_ = true;
    timestamp_ = CACurrentMediaTime();
    updateRegistration();
}

void CADisplayLink::setPaused(bool paused) {
    paused_ = paused;
    updateRegistration();
}

void CADisplayLink::invalidate() {
    invalidated_ = true;
    updateRegistration();
}

double CADisplayLink::duration() const { return CAAnimationDriver::frameInterval; }

void CADisplayLink::updateRegistration() {
    bool wanted = added_ && !paused_ && !invalidated_;
    if (wanted == registered_) {
        return;
    }
    registered_ = wanted;
    if (wanted) {
        CAAnimationDriver::shared().addDisplayLink(this);
    } else {
        CAAnimationDriver::shared().removeDisplayLink(this);
    }
}

void CADisplayLink::fire(double now) {
    timestamp_ = now;
    if (target_) {
        target_(*this);
    }
}
