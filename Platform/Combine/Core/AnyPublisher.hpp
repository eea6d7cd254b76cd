#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"

#include <concepts>
#include <functional>
#include <memory>

namespace Combine {

// A publisher of T whose concrete type is hidden. Copies share the publisher they wrap.
template <class T> class AnyPublisher final : public PublisherBase<AnyPublisher<T>, T> {
public:
    using ReceiveFunction = std::function<void(std::shared_ptr<Subscriber<T>>)>;

    explicit AnyPublisher(std::shared_ptr<const Publisher<T>> publisher) : publisher_(std::move(publisher)) {}

    // Wraps a copy of any other publisher of T (a publisher value, a subject handle).
    template <class P>
        requires(std::derived_from<P, Publisher<T>> && !std::same_as<P, AnyPublisher>)
    AnyPublisher(P publisher) : publisher_(std::make_shared<const P>(std::move(publisher))) {}

    // A publisher whose subscription step is `receive`: it must hand the subscriber a subscription.
    static AnyPublisher create(ReceiveFunction receive) {
        return AnyPublisher(std::make_shared<const ClosurePublisher>(std::move(receive)));
    }

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override { publisher_->receive(std::move(subscriber)); }

    AnyPublisher eraseToAnyPublisher() const { return *this; }

private:
    class ClosurePublisher final : public Publisher<T> {
    public:
        explicit ClosurePublisher(ReceiveFunction receive) : receive_(std::move(receive)) {}
        void receive(std::shared_ptr<Subscriber<T>> subscriber) const override { receive_(std::move(subscriber)); }

    private:
        ReceiveFunction receive_;
    };

    std::shared_ptr<const Publisher<T>> publisher_;
};

} // namespace Combine
