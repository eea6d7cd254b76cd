#pragma once

#include "Platform/Combine/Core/Subscriber.hpp"

#include <memory>
#include <variant>

namespace Combine {

// The value of a stream that only signals that something happened.
using Void = std::monostate;

// Produces values of type T for every subscriber it receives. `receive` must hand the subscriber a subscription
// before anything else; whether values flow before the first request is the publisher's choice.
template <class T> class Publisher {
public:
    using Output = T;

    virtual ~Publisher() = default;
    virtual void receive(std::shared_ptr<Subscriber<T>> subscriber) const = 0;
};

} // namespace Combine
