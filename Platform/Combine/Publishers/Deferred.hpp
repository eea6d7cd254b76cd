/*
 * Calls the stored factory inside `receive`, so building a publisher waits for a subscriber and
 * happens again for the next one.
 */
#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"

#include <functional>
#include <type_traits>

namespace Combine {

// Makes a fresh publisher for every subscriber, when it subscribes.
template <class T> class Deferred final : public PublisherBase<Deferred<T>, T> {
public:
    using Factory = std::function<AnyPublisher<T>()>;

    explicit Deferred(Factory createPublisher) : createPublisher_(std::move(createPublisher)) {}

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override {
        createPublisher_().receive(std::move(subscriber));
    }

private:
    Factory createPublisher_;
};

// Takes `T` from the `Output` of whatever publisher the factory returns.
template <class F> Deferred(F) -> Deferred<typename std::invoke_result_t<F&>::Output>;

} // namespace Combine
