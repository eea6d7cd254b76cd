#pragma once

#include "Platform/Combine/Operators/TimedRelaySubscription.hpp"

namespace Combine::detail {

// The first value after a quiet interval passes at once and opens an interval; what arrives during it is held
// (the latest, or the first) and passed on when it ends, which opens the next one.
template <class T> class ThrottleSubscription final : public TimedRelaySubscription<T> {
public:
    ThrottleSubscription(std::shared_ptr<Subscriber<T>> downstream, AnyPublisher<T> upstream,
                         Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler, bool latest)
        : TimedRelaySubscription<T>(std::move(downstream), std::move(upstream), interval, std::move(scheduler)),
          latest_(latest) {}

private:
    void relayValue(const T& value) override {
        typename TimedRelaySubscription<T>::TimerTicket ticket;
        {
            std::lock_guard lock(this->mutex_);
            if (intervalOpen_) {
                if (latest_ || !held_) {
                    held_ = value;
                }
                return;
            }
            intervalOpen_ = true;
            this->enqueue(value);
            ticket = this->nextTimerLocked();
        }
        this->drain();
        this->startTimer(std::move(ticket), this->now() + this->interval_);
    }

    bool hasPendingLocked() const override { return held_.has_value(); }

    std::optional<Concurrency::Instant> timerFiredLocked() override {
        if (!held_) {
            intervalOpen_ = false;
            return std::nullopt;
        }
        this->enqueue(std::move(*held_));
        held_.reset();
        return this->now() + this->interval_;
    }

    const bool latest_;
    bool intervalOpen_ = false;
    std::optional<T> held_;
};

} // namespace Combine::detail
