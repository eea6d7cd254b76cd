#pragma once

#include "Platform/Combine/Core/Subscriber.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace Combine {

// The subscriber behind `sink`: asks for unlimited values and hands each to a closure. Cancelling it, or the
// stream completing, releases the closures and the subscription, so nothing they capture stays alive.
template <class T> class Sink final : public Subscriber<T>, public Cancellable {
public:
    using ValueHandler = Concurrency::UniqueFunction<void(const T&)>;
    using CompletionHandler = Concurrency::UniqueFunction<void(Completion)>;

    Sink(CompletionHandler receiveCompletion, ValueHandler receiveValue)
        : handlers_(std::make_shared<Handlers>(std::move(receiveCompletion), std::move(receiveValue))) {}

    void receive(std::shared_ptr<Subscription> subscription) override {
        bool accepted;
        {
            std::lock_guard lock(mutex_);
            accepted = !subscription_ && handlers_;
            if (accepted) {
                subscription_ = subscription;
            }
        }
        if (!accepted) {
            // Cancelled already, or a second subscription.
            subscription->cancel();
            return;
        }
        subscription->request(Demand::unlimited());
    }

    Demand receive(const T& value) override {
        // A copy of the handlers, so a cancel from inside the closure (or from another thread) cannot destroy it
        // while it runs.
        std::shared_ptr<Handlers> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        if (handlers) {
            handlers->receiveValue(value);
        }
        return Demand::none();
    }

    void receive(Completion completion) override {
        auto [handlers, subscription] = release();
        if (handlers) {
            handlers->receiveCompletion(std::move(completion));
        }
    }

    void cancel() override {
        auto [handlers, subscription] = release();
        if (subscription) {
            subscription->cancel();
        }
    }

private:
    struct Handlers {
        Handlers(CompletionHandler completion, ValueHandler value)
            : receiveCompletion(std::move(completion)), receiveValue(std::move(value)) {}
        CompletionHandler receiveCompletion;
        ValueHandler receiveValue;
    };

    // Lets go of the closures and the subscription; the caller uses or drops them outside the lock.
    std::pair<std::shared_ptr<Handlers>, std::shared_ptr<Subscription>> release() {
        std::lock_guard lock(mutex_);
        return {std::move(handlers_), std::move(subscription_)};
    }

    std::mutex mutex_;
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<Subscription> subscription_;
};

} // namespace Combine
