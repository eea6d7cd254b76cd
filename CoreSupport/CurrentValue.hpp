#pragma once

#include "Platform/Combine/Combine.hpp"

#include <mutex>

namespace CoreSupport {

// One value behind a lock that also publishes every new value: a subscriber gets the current value, then each
// write (equal values too), synchronously on the writing thread.
template <class T> class CurrentValue {
public:
    explicit CurrentValue(T initial) : subject_(std::move(initial)) {}
    CurrentValue(const CurrentValue&) = delete;
    CurrentValue& operator=(const CurrentValue&) = delete;

    T value() const {
        std::lock_guard lock(lock_);
        return subject_.value();
    }

    // Subscribers receive the value before the lock is released; one of them may read the value back.
    void setValue(const T& value) {
        std::lock_guard lock(lock_);
        subject_.send(value);
    }

    template <class F> void modify(F change) {
        T copy = value();
        change(copy);
        setValue(copy);
    }

    Combine::AnyPublisher<T> publisher() const { return subject_.eraseToAnyPublisher(); }

private:
    mutable std::recursive_mutex lock_;
    Combine::CurrentValueSubject<T> subject_;
};

} // namespace CoreSupport
