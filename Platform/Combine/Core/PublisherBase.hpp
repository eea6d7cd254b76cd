#pragma once

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Combine/Core/Publisher.hpp"
#include "Platform/Combine/Core/Sink.hpp"
#include "Platform/Combine/Operators/TransformSubscriber.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"
#include "Platform/Concurrency/Clock.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace Combine {

template <class T> class AnyPublisher;

namespace detail {
template <class T> class RelaySubscription;
template <class T> class TimedRelaySubscription;
template <class T> class DebounceSubscription;
template <class T> class ThrottleSubscription;
template <class T> class DelaySubscription;
} // namespace detail

// The base of every concrete publisher: the publisher interface plus the operators, so chains read
// `publisher.map(f).removeDuplicates().sink(...)`. Each operator returns a type-erased publisher; a new
// subscription to it subscribes anew upstream. `Self` must be copyable (a publisher value, or a handle such as a
// subject); AnyPublisher keeps a copy of it.
template <class Self, class T> class PublisherBase : public Publisher<T> {
public:
    AnyPublisher<T> eraseToAnyPublisher() const { return AnyPublisher<T>(self()); }

    void subscribe(std::shared_ptr<Subscriber<T>> subscriber) const { self().receive(std::move(subscriber)); }

    // Subscribes with unlimited demand; `receiveValue` takes the value (or nothing, for a stream of Void).
    template <class OnValue> AnyCancellable sink(OnValue receiveValue) const {
        return sink([](Completion) {}, std::move(receiveValue));
    }
    template <class OnCompletion, class OnValue>
    AnyCancellable sink(OnCompletion receiveCompletion, OnValue receiveValue) const {
        typename Sink<T>::ValueHandler onValue;
        if constexpr (std::is_invocable_v<OnValue&, const T&>) {
            onValue = std::move(receiveValue);
        } else {
            static_assert(std::is_same_v<T, Void> && std::is_invocable_v<OnValue&>,
                          "sink: the closure must take the value");
            onValue = [receiveValue = std::move(receiveValue)](const T&) mutable { receiveValue(); };
        }
        auto sink = std::make_shared<Sink<T>>(std::move(receiveCompletion), std::move(onValue));
        self().receive(sink);
        return AnyCancellable(std::move(sink));
    }

    template <class F> auto map(F transform) const {
        return transforming<std::decay_t<std::invoke_result_t<F&, const T&>>>(std::move(transform));
    }
    // `transform` returns std::optional; empty results are left out.
    template <class F> auto compactMap(F transform) const {
        return transforming<typename std::decay_t<std::invoke_result_t<F&, const T&>>::value_type>(
            std::move(transform));
    }

    template <class F> AnyPublisher<T> filter(F isIncluded) const {
        return stepping<T>([isIncluded](const T& value) mutable {
            return isIncluded(value) ? TransformStep<T>{value} : TransformStep<T>{};
        });
    }

    // Leaves out a value when `isDuplicate(previous, value)` holds for the value received just before it.
    template <class F> AnyPublisher<T> removeDuplicates(F isDuplicate) const {
        return stepping<T>([isDuplicate, previous = std::optional<T>()](const T& value) mutable {
            bool duplicate = previous && isDuplicate(*previous, value);
            previous = value;
            return duplicate ? TransformStep<T>{} : TransformStep<T>{value};
        });
    }
    AnyPublisher<T> removeDuplicates() const
        requires std::equality_comparable<T>
    {
        return removeDuplicates(std::equal_to<T>());
    }

    AnyPublisher<T> dropFirst(std::size_t count = 1) const {
        return stepping<T>([remaining = count](const T& value) mutable {
            if (remaining > 0) {
                --remaining;
                return TransformStep<T>{};
            }
            return TransformStep<T>{value};
        });
    }

    // Passes on each running result of `nextPartialResult(result, value)`, starting from `initial`.
    template <class U, class F> AnyPublisher<U> scan(U initial, F nextPartialResult) const {
        return stepping<U>([nextPartialResult, result = std::move(initial)](const T& value) mutable {
            result = nextPartialResult(std::as_const(result), value);
            return TransformStep<U>{result};
        });
    }

    // The first value that satisfies `predicate`, then finished; upstream is cancelled at once.
    template <class F> AnyPublisher<T> first(F predicate) const {
        return stepping<T>([predicate](const T& value) mutable {
            return predicate(value) ? TransformStep<T>{value, true} : TransformStep<T>{};
        });
    }

    AnyPublisher<T> prepend(std::vector<T> values) const { return relaying({}, std::move(values), nullptr); }
    template <class... V>
        requires(sizeof...(V) > 0 && (std::convertible_to<V, T> && ...))
    AnyPublisher<T> prepend(V... values) const {
        return prepend(std::vector<T>{T(std::move(values))...});
    }

    // Values of this and the other publishers as they come; finished once all have finished, failed at the first
    // failure.
    template <class... P>
        requires(sizeof...(P) > 0)
    AnyPublisher<T> merge(const P&... others) const {
        return relaying({AnyPublisher<T>(others)...}, {}, nullptr);
    }

    // Values and the completion reach the subscriber from actions on `scheduler`, in order.
    AnyPublisher<T> receiveOn(std::shared_ptr<Scheduler> scheduler) const {
        return relaying({}, {}, std::move(scheduler));
    }

    // The latest value once `dueTime` has passed without a newer one.
    AnyPublisher<T> debounce(Concurrency::Duration dueTime, std::shared_ptr<Scheduler> scheduler) const {
        return timed<detail::DebounceSubscription<T>>(dueTime, std::move(scheduler));
    }
    // The first value of a burst at once, then at most one value per interval: at its end, the latest (or the
    // first) value received during it, which starts the next interval.
    AnyPublisher<T> throttle(Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler, bool latest) const {
        return timed<detail::ThrottleSubscription<T>>(interval, std::move(scheduler), latest);
    }
    AnyPublisher<T> delay(Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler) const {
        return timed<detail::DelaySubscription<T>>(interval, std::move(scheduler));
    }

protected:
    PublisherBase() = default;

private:
    const Self& self() const { return static_cast<const Self&>(*this); }

    template <class U> AnyPublisher<U> stepping(std::function<TransformStep<U>(const T&)> step) const {
        return AnyPublisher<U>::create(
            [upstream = self().eraseToAnyPublisher(), step = std::move(step)](std::shared_ptr<Subscriber<U>> subscriber) {
                upstream.receive(std::make_shared<detail::TransformSubscriber<T, U>>(std::move(subscriber), step));
            });
    }

    template <class U, class F> AnyPublisher<U> transforming(F transform) const {
        return stepping<U>([transform](const T& value) mutable { return TransformStep<U>{transform(value)}; });
    }

    AnyPublisher<T> relaying(std::vector<AnyPublisher<T>> others, std::vector<T> prefix,
                             std::shared_ptr<Scheduler> scheduler) const {
        others.insert(others.begin(), self().eraseToAnyPublisher());
        return AnyPublisher<T>::create([upstreams = std::move(others), prefix = std::move(prefix),
                                        scheduler = std::move(scheduler)](std::shared_ptr<Subscriber<T>> subscriber) {
            std::make_shared<detail::RelaySubscription<T>>(std::move(subscriber), upstreams, prefix, scheduler)->start();
        });
    }

    template <class Subscription, class... Options>
    AnyPublisher<T> timed(Concurrency::Duration interval, std::shared_ptr<Scheduler> scheduler, Options... options) const {
        return AnyPublisher<T>::create([upstream = self().eraseToAnyPublisher(), interval,
                                        scheduler = std::move(scheduler),
                                        options...](std::shared_ptr<Subscriber<T>> subscriber) {
            std::make_shared<Subscription>(std::move(subscriber), upstream, interval, scheduler, options...)->start();
        });
    }
};

} // namespace Combine

// The operators' subscriptions and AnyPublisher need this base complete; with these includes last, any one of
// the publisher headers brings the whole set.
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Operators/DebounceSubscription.hpp"
#include "Platform/Combine/Operators/DelaySubscription.hpp"
#include "Platform/Combine/Operators/RelaySubscription.hpp"
#include "Platform/Combine/Operators/ThrottleSubscription.hpp"
