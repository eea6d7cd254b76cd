/*
 * Builds a block-based timer on top of a run loop timer. The factory creates the inner timer and
 * adds it to the calling thread's loop, which later calls back through a weak reference to run the
 * block. The other methods forward to that inner timer.
 */
#include "Platform/Foundation/Threading/NSTimer.hpp"

#include <algorithm>

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                 std::function<void(NSTimer&)> block) {
    // Also keeps a repeating period above zero, which the run loop would take for a one-shot
    // timer.
    interval = std::max(interval, 0.0001);
    auto timer = std::make_shared<NSTimer>(interval);
    timer->repeats_ = repeats;
    auto period = Concurrency::seconds(interval);
    // The timer owns the callback, so a strong capture would form a cycle and keep both alive.
    std::weak_ptr<NSTimer> weakTimer = timer;
    timer->timer_ = std::make_shared<Foundation::RunLoopTimer>(
        Concurrency::ContinuousClock::now() + period, repeats ? period : Concurrency::Duration::zero(),
        [weakTimer, block = std::move(block)](Foundation::RunLoopTimer&) {
            auto self = weakTimer.lock();
            if (!self) {
                return;
            }
            block(*self);
            if (!self->repeats_) {
                self->invalidate();
            }
        });
    Foundation::RunLoop::current()->addTimer(timer->timer_, Foundation::RunLoop::defaultMode);
    return timer;
}

void NSTimer::invalidate() {
    if (auto inner = timer_) {
        inner->invalidate();
    }
}

bool NSTimer::isValid() const { return timer_ && timer_->isValid(); }

Concurrency::Instant NSTimer::fireDate() const {
    return timer_ ? timer_->fireDate() : Concurrency::Instant::distantFuture();
}
