#pragma once

#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace Utils {

// One subscriber's view of a tracked property: the first value on the first request, then, after every change,
// the value read again on the main queue (several changes before it runs give one delivery of the latest).
template <class Object, class Value>
class ObservationSubscription final : public Combine::Subscription,
                                      public std::enable_shared_from_this<ObservationSubscription<Object, Value>> {
public:
    using KeyPath = std::function<Value(const Object&)>;

    ObservationSubscription(std::shared_ptr<Combine::Subscriber<Value>> subscriber, const std::shared_ptr<Object>& object,
                            KeyPath keyPath)
        : keyPath_(std::move(keyPath)), subscriber_(std::move(subscriber)), object_(object) {}

    // The demand itself is not looked at: values are not queued against it.
    void request(Combine::Demand) override {
        std::lock_guard lock(lock_);
        if (!isTracking_ && !object_.expired()) {
            isTracking_ = true;
            track();
        }
    }

    void cancel() override {
        std::lock_guard lock(lock_);
        subscriber_.reset();
        object_.reset();
        isTracking_ = false;
    }

    void track() {
        std::lock_guard lock(lock_);
        auto object = object_.lock();
        if (!object) {
            cancel();
            return;
        }
        std::weak_ptr<ObservationSubscription> weakSelf = this->weak_from_this();
        Value value = Observation::withObservationTracking(
            [&] {
                std::lock_guard reading(lock_);
                return keyPath_(*object);
            },
            [weakSelf] {
                Foundation::DispatchQueue::main().async([weakSelf] {
                    if (auto self = weakSelf.lock()) {
                        self->track();
                    }
                });
            });
        if (subscriber_) {
            subscriber_->receive(value);
        }
    }

private:
    std::recursive_mutex lock_;
    KeyPath keyPath_;
    std::shared_ptr<Combine::Subscriber<Value>> subscriber_;
    std::weak_ptr<Object> object_;
    bool isTracking_ = false;
};

// A tracked property of an observation-tracked object as a publisher that never fails. The publisher keeps the
// object alive; its subscriptions do not.
template <class Object, class Value>
class ObservationPublisher final : public Combine::PublisherBase<ObservationPublisher<Object, Value>, Value> {
public:
    using KeyPath = std::function<Value(const Object&)>;

    ObservationPublisher(std::shared_ptr<Object> object, KeyPath keyPath)
        : object_(std::move(object)), keyPath_(std::move(keyPath)) {}

    void receive(std::shared_ptr<Combine::Subscriber<Value>> subscriber) const override {
        auto subscription = std::make_shared<ObservationSubscription<Object, Value>>(subscriber, object_, keyPath_);
        subscriber->receive(subscription);
    }

private:
    std::shared_ptr<Object> object_;
    KeyPath keyPath_;
};

// `object.publisher(keyPath)`: follows one tracked property of `object`.
template <class Object, class KeyPath>
auto publisher(std::shared_ptr<Object> object, KeyPath keyPath)
    -> Combine::AnyPublisher<std::decay_t<std::invoke_result_t<KeyPath&, const Object&>>> {
    using Value = std::decay_t<std::invoke_result_t<KeyPath&, const Object&>>;
    return ObservationPublisher<Object, Value>(std::move(object), std::move(keyPath)).eraseToAnyPublisher();
}

} // namespace Utils
