#pragma once

#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace Foundation {

// A repeating timer as a publisher that starts when it is subscribed (a timer publisher that connects itself):
// every `interval` on `scheduler` it publishes its fire date, the subscription's start date plus a whole number
// of intervals, so fire dates do not drift with late firings. Never fails, never finishes; each subscription has
// a timer of its own, stopped when the subscription is cancelled. Values beyond the subscriber's demand are
// dropped, as a timer does.
class TimerPublisher final : public Combine::PublisherBase<TimerPublisher, Date> {
public:
    // Shorter intervals are taken as this one, as the platform's timers do.
    static constexpr Concurrency::Duration minimumInterval{100'000};

    TimerPublisher(Concurrency::Duration interval, std::shared_ptr<Combine::Scheduler> scheduler)
        : interval_(std::max(interval, minimumInterval)), scheduler_(std::move(scheduler)) {}

    void receive(std::shared_ptr<Combine::Subscriber<Date>> subscriber) const override {
        auto subscription = std::make_shared<Subscription>(std::move(subscriber), interval_, scheduler_);
        subscription->start();
    }

private:
    class Subscription final : public Combine::Conduit<Date> {
    public:
        Subscription(std::shared_ptr<Combine::Subscriber<Date>> subscriber, Concurrency::Duration interval,
                     std::shared_ptr<Combine::Scheduler> scheduler)
            : Conduit(std::move(subscriber), Overflow::drop), interval_(interval), scheduler_(std::move(scheduler)),
              startDate_(Date::now()), startInstant_(scheduler_->now()) {}

    protected:
        void didRequest(Combine::Demand) override {
            std::lock_guard lock(mutex_);
            if (armed_ || stopped_) {
                return;
            }
            armed_ = true;
            armLocked(1);
        }

        void didStop() override {
            Combine::AnyCancellable token;
            std::lock_guard lock(mutex_);
            stopped_ = true;
            token = std::move(token_);
        }

    private:
        void armLocked(std::int64_t tick) {
            auto deadline = startInstant_ + interval_ * tick;
            token_ = scheduler_->schedule(deadline, [weak = weakSelf<Subscription>(), tick] {
                if (auto self = weak.lock()) {
                    self->fire(tick);
                }
            });
        }

        void fire(std::int64_t tick) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_) {
                    return;
                }
                // The next firing is armed first, so a subscriber that cancels from within stops it.
                armLocked(tick + 1);
            }
            send(startDate_.addingTimeInterval(Concurrency::toSeconds(interval_ * tick)));
        }

        const Concurrency::Duration interval_;
        const std::shared_ptr<Combine::Scheduler> scheduler_;
        const Date startDate_;
        const Concurrency::Instant startInstant_;
        std::mutex mutex_;
        Combine::AnyCancellable token_;
        bool armed_ = false;
        bool stopped_ = false;
    };

    Concurrency::Duration interval_;
    std::shared_ptr<Combine::Scheduler> scheduler_;
};

} // namespace Foundation
