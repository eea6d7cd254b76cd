#pragma once

#include "Platform/Combine/Operators/TimedRelaySubscription.hpp"

#include <deque>
#include <utility>

namespace Combine::detail {

// Every value is passed on `interval` after it arrived, in order; one timer serves the oldest waiting value.
template <class T> class DelaySubscription final : public TimedRelaySubscription<T> {
public:
    DelaySubscription(std::shared_ptr<Subscriber<T>> downstream, AnyPublisher<T> upstream,
                      Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler)
        : TimedRelaySubscription<T>(std::move(downstream), std::move(upstream), interval, std::move(scheduler)) {}

private:
    void relayValue(const T& value) override {
        auto due = this->now() + this->interval_;
        typename TimedRelaySubscription<T>::TimerTicket ticket;
        {
            std::lock_guard lock(this->mutex_);
            waiting_.emplace_back(due, value);
            if (waiting_.size() > 1) {
                return; // the oldest value's timer is running
            }
            ticket = this->nextTimerLocked();
        }
        this->startTimer(std::move(ticket), due);
    }

    bool hasPendingLocked() const override { return !waiting_.empty(); }

    std::optional<Concurrency::Instant> timerFiredLocked() override {
        // The oldest value's timer went off; values due by now go with it.
        auto now = this->now();
        for (bool first = true; !waiting_.empty() && (first || waiting_.front().first <= now); first = false) {
            this->enqueue(std::move(waiting_.front().second));
            waiting_.pop_front();
        }
        if (waiting_.empty()) {
            return std::nullopt;
        }
        return waiting_.front().first;
    }

    std::deque<std::pair<Concurrency::Instant, T>> waiting_;
};

} // namespace Combine::detail
