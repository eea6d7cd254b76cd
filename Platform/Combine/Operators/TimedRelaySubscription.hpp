#pragma once

#include "Platform/Combine/Operators/RelaySubscription.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

namespace Combine::detail {

// The shared part of the time-based operators (debounce, throttle, delay): one upstream, one timer on the
// scheduler at a time, delivery on the scheduler, and a completion held back until the values pending at that
// moment have been passed on.
template <class T> class TimedRelaySubscription : public RelaySubscription<T> {
protected:
    TimedRelaySubscription(std::shared_ptr<Subscriber<T>> downstream, AnyPublisher<T> upstream,
                           Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler)
        : RelaySubscription<T>(std::move(downstream), {std::move(upstream)}, {}, scheduler), interval_(interval),
          scheduler_(std::move(scheduler)) {}

    // Whether values are waiting for a timer. Called with `mutex_` held.
    virtual bool hasPendingLocked() const = 0;
    // The timer went off: queue what is due and return when the next timer should go off, if at all. Called with
    // `mutex_` held, on the scheduler.
    virtual std::optional<Concurrency::Instant> timerFiredLocked() = 0;

    // A new timer replaces the previous one; take it with `mutex_` held, start it after releasing the lock.
    struct TimerTicket {
        std::uint64_t generation = 0;
        AnyCancellable previous;
    };
    TimerTicket nextTimerLocked() { return TimerTicket{++generation_, std::move(timer_)}; }

    void startTimer(TimerTicket ticket, Concurrency::Instant deadline) {
        ticket.previous.cancel();
        auto generation = ticket.generation;
        auto timer = scheduler_->schedule(deadline, [weak = this->template weakSelf<TimedRelaySubscription>(), generation] {
            if (auto self = weak.lock()) {
                self->timerFired(generation);
            }
        });
        std::lock_guard lock(mutex_);
        if (generation == generation_ && !stopped_) {
            std::swap(timer_, timer); // `timer` (now empty) is destroyed after the lock is released
        }
    }

    void relayCompletion(Completion completion) final {
        {
            std::lock_guard lock(mutex_);
            if (hasPendingLocked()) {
                completion_ = std::move(completion);
                return;
            }
            this->enqueueCompletion(std::move(completion));
        }
        this->drain();
    }

    void relayStopped() final {
        AnyCancellable timer;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            ++generation_;
            timer = std::move(timer_);
        }
    }

    Concurrency::Instant now() const { return scheduler_->now(); }

    std::mutex mutex_;
    const Concurrency::Duration interval_;

private:
    void timerFired(std::uint64_t generation) {
        std::optional<Concurrency::Instant> next;
        TimerTicket ticket;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) {
                return;
            }
            next = timerFiredLocked();
            if (completion_ && !hasPendingLocked()) {
                this->enqueueCompletion(*completion_);
                next.reset();
            }
            if (next) {
                ticket = nextTimerLocked();
            }
        }
        this->drain(true);
        if (next) {
            startTimer(std::move(ticket), *next);
        }
    }

    const std::shared_ptr<Scheduler> scheduler_;
    std::uint64_t generation_ = 0;
    AnyCancellable timer_;
    std::optional<Completion> completion_;
    bool stopped_ = false;
};

} // namespace Combine::detail
