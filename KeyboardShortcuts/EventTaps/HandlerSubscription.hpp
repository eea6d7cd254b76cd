#pragma once

#include "Platform/Combine/Core/Subscriber.hpp"
#include "Platform/Combine/Core/Subscription.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace KeyboardShortcuts {

// A subscription to the events of a tap: it owns at most one tap handler, made on the first request and
// released on cancellation, when it also lets go of its subscriber. The handler's event function runs on a
// tap's thread or queue: it takes the subscriber with `subscriber()`, under the lock that cancellation takes,
// and calls it outside the lock.
template <class Handler>
class HandlerSubscription : public Combine::Subscription,
                            public std::enable_shared_from_this<HandlerSubscription<Handler>> {
public:
    using Subscriber = Combine::Subscriber<CGEventRef>;
    using MakeHandler =
        std::function<std::shared_ptr<Handler>(std::weak_ptr<HandlerSubscription> subscription)>;

    HandlerSubscription(std::shared_ptr<Subscriber> subscriber, MakeHandler makeHandler)
        : subscriber_(std::move(subscriber)), makeHandler_(std::move(makeHandler)) {}

    // Demand is not counted: every event is delivered.
    void request(Combine::Demand) override {
        std::lock_guard lock(lock_);
        if (!tapHandler_ && subscriber_) {
            tapHandler_ = makeHandler_(this->weak_from_this());
        }
    }

    void cancel() override {
        std::shared_ptr<Handler> handler;
        std::shared_ptr<Subscriber> subscriber;
        {
            std::lock_guard lock(lock_);
            handler = std::move(tapHandler_);
            subscriber = std::move(subscriber_);
        }
        // Released here: the handler unregisters, which may stop a tap no longer needed.
    }

    // Null once cancelled.
    std::shared_ptr<Subscriber> subscriber() const {
        std::lock_guard lock(lock_);
        return subscriber_;
    }

    // Hands an event to the subscriber, if there still is one; the demand it answers is ignored.
    void deliver(const CGEventRef& event) const {
        if (auto current = subscriber()) {
            current->receive(event);
        }
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<Subscriber> subscriber_;
    const MakeHandler makeHandler_;
    std::shared_ptr<Handler> tapHandler_;
};

} // namespace KeyboardShortcuts
