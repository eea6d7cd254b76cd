#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/QuartzCore/CALayer.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace {

// The pending tick's timer. A test run's end drops the timers it left pending; a tick lost that way would leave
// the driver waiting for it for good, and no animation or display link of a later run would advance.
Concurrency::Runtime::TimerID animationTickTimer = 0;
Concurrency::Instant animationTickDeadline{};
std::atomic<bool> animationTickFired{false};
std::function<void()> animationTick;

// A tick that only moves ambient display links is an ambient timer: it does not keep the machine from idling.
void scheduleAnimationTick(Concurrency::Instant deadline, bool ambient) {
    animationTickDeadline = deadline;
    animationTickFired = false;
    auto fire = [] {
        animationTickFired = true;
        Concurrency::MainActor::shared().enqueue(animationTick);
    };
    animationTickTimer = ambient ? Concurrency::Runtime::scheduleAmbientTimer(deadline, std::move(fire))
                                 : Concurrency::Runtime::scheduleTimer(deadline, std::move(fire));
}

// Whether the scheduled tick will still come: fired and queued, or its timer still pending (then scheduled again
// as `ambient` says, so work added to an ambient tick counts as work).
bool animationTickWillCome(bool ambient) {
    if (animationTickFired) {
        return true;
    }
    if (Concurrency::Runtime::cancelTimer(animationTickTimer)) {
        // A tick is never more than a frame away. One scheduled before the clock was set back (a test run starts
        // its virtual clock afresh) would otherwise hold every animation until the old deadline.
        const auto nextFrame =
            Concurrency::ContinuousClock::now() + Concurrency::seconds(CAAnimationDriver::frameInterval);
        scheduleAnimationTick(std::min(animationTickDeadline, nextFrame), ambient);
        return true;
    }
    // Fired in the meantime, or dropped.
    return animationTickFired;
}

} // namespace

CAAnimationDriver& CAAnimationDriver::shared() {
    static CAAnimationDriver* driver = new CAAnimationDriver();
    return *driver;
}

void CAAnimationDriver::layerStartedAnimating(const std::shared_ptr<CALayer>& layer) {
    bool known = std::any_of(layers_.begin(), layers_.end(),
                             [&](const std::weak_ptr<CALayer>& entry) { return entry.lock() == layer; });
    if (!known) {
        layers_.push_back(layer);
    }
    scheduleTickIfNeeded();
}

std::uint64_t CAAnimationDriver::addTimedAnimation(double duration, std::function<void(double)> step,
                                                   std::function<void(bool)> done) {
    auto id = nextTimedID_++;
    TimedAnimation timed;
    timed.start = CACurrentMediaTime();
    timed.duration = std::max(duration, 0.0);
    timed.step = std::move(step);
    timed.done = std::move(done);
    timed.groups = CATransaction::openCompletionGroups();
    timed_.emplace(id, std::move(timed));
    scheduleTickIfNeeded();
    return id;
}

void CAAnimationDriver::cancelTimedAnimation(std::uint64_t id) {
    auto found = timed_.find(id);
    if (found == timed_.end()) {
        return;
    }
    auto cancelled = std::move(found->second);
    timed_.erase(found);
    if (cancelled.done) {
        cancelled.done(false);
    }
    CATransaction::animationEnded(cancelled.groups);
}

void CAAnimationDriver::addDisplayLink(CADisplayLink* link) {
    if (std::find(displayLinks_.begin(), displayLinks_.end(), link) == displayLinks_.end()) {
        displayLinks_.push_back(link);
    }
    scheduleTickIfNeeded();
}

void CAAnimationDriver::removeDisplayLink(CADisplayLink* link) {
    displayLinks_.erase(std::remove(displayLinks_.begin(), displayLinks_.end(), link), displayLinks_.end());
}

bool CAAnimationDriver::hasWork() const { return !layers_.empty() || !timed_.empty() || !displayLinks_.empty(); }

bool CAAnimationDriver::onlyAmbientWork() const {
    return layers_.empty() && timed_.empty() &&
           std::all_of(displayLinks_.begin(), displayLinks_.end(),
                       [](const CADisplayLink* link) { return link->kind() == CADisplayLink::Kind::ambient; });
}

void CAAnimationDriver::scheduleTickIfNeeded() {
    if (!hasWork()) {
        return;
    }
    const bool ambient = onlyAmbientWork();
    if (tickScheduled_ && animationTickWillCome(ambient)) {
        return;
    }
    tickScheduled_ = true;
    if (!animationTick) {
        animationTick = [] { CAAnimationDriver::shared().tick(); };
    }
    scheduleAnimationTick(Concurrency::ContinuousClock::now() + Concurrency::seconds(frameInterval), ambient);
}

void CAAnimationDriver::tick() {
    tickScheduled_ = false;
    ++ticks_;
    double now = CACurrentMediaTime();

    auto layers = std::exchange(layers_, {});
    for (const auto& entry : layers) {
        auto layer = entry.lock();
        if (layer && layer->advanceAnimations(now)) {
            layers_.push_back(layer);
        }
    }
    // Layers that got animations during the callbacks above are already back in the list.
    std::vector<std::weak_ptr<CALayer>> unique;
    for (const auto& entry : layers_) {
        auto layer = entry.lock();
        if (layer && std::none_of(unique.begin(), unique.end(),
                                  [&](const std::weak_ptr<CALayer>& kept) { return kept.lock() == layer; })) {
            unique.push_back(layer);
        }
    }
    layers_ = std::move(unique);

    std::vector<std::uint64_t> finished;
    for (auto& [id, timed] : timed_) {
        double progress = timed.duration > 0 ? std::min((now - timed.start) / timed.duration, 1.0) : 1.0;
        if (timed.step) {
            timed.step(progress);
        }
        if (progress >= 1) {
            finished.push_back(id);
        }
    }
    for (auto id : finished) {
        auto found = timed_.find(id);
        if (found == timed_.end()) {
            continue;
        }
        auto ended = std::move(found->second);
        timed_.erase(found);
        if (ended.done) {
            ended.done(true);
        }
        CATransaction::animationEnded(ended.groups);
    }

    for (auto* link : std::vector<CADisplayLink*>(displayLinks_)) {
        // A link removed by an earlier link's call is not called.
        if (std::find(displayLinks_.begin(), displayLinks_.end(), link) != displayLinks_.end()) {
            link->fire(now);
        }
    }
    scheduleTickIfNeeded();
}
