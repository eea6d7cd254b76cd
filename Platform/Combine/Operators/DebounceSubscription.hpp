/*
 * Collapses a burst of values to its last: relayValue overwrites a single slot and starts a timer,
 * and timerFiredLocked enqueues what the slot holds.
 */
#pragma once

#include "Platform/Combine/Operators/TimedRelaySubscription.hpp"

namespace Combine::detail {

// Each value restarts the wait; the value still latest when the wait ends is passed on.
template <class T> class DebounceSubscription final : public TimedRelaySubscription<T> {
public:
    DebounceSubscription(std::shared_ptr<Subscriber<T>> downstream, AnyPublisher<T> upstream,
                         Concurrency::Duration dueTime, std::shared_ptr<Scheduler> scheduler)
        : TimedRelaySubscription<T>(std::move(downstream), std::move(upstream), dueTime, std::move(scheduler)) {}

private:
    void relayValue(const T& value) override {
        typename TimedRelaySubscription<T>::TimerTicket ticket;
        {
            std::lock_guard lock(this->mutex_);
            latest_ = value;
            ticket = this->nextTimerLocked();
        }
        // With an interval of 100 ms, values arriving at 0 and 60 ms ask for deadlines of 100 and
        // 160 ms.
        this->startTimer(std::move(ticket), this->now() + this->interval_);
    }

    bool hasPendingLocked() const override { return latest_.has_value(); }

    std::optional<Concurrency::Instant> timerFiredLocked() override {
        if (latest_) {
            this->enqueue(std::move(*latest_));
            // A moved-from optional still counts as holding a value, so without this
            // hasPendingLocked would stay true.
            latest_.reset();
        }
        // No further deadline, as the slot stays empty until another value arrives.
        return std::nullopt;
    }

    std::optional<T> latest_;
};

} // namespace Combine::detail
