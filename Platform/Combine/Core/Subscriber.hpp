#pragma once

#include "Platform/Combine/Core/Completion.hpp"
#include "Platform/Combine/Core/Demand.hpp"
#include "Platform/Combine/Core/Subscription.hpp"

#include <memory>

namespace Combine {

// Receives a stream: first its subscription, then values (each answered with the demand it adds), then at most
// one completion. A publisher never calls one subscriber from two threads at once.
template <class T> class Subscriber {
public:
    using Input = T;

    virtual ~Subscriber() = default;
    virtual void receive(std::shared_ptr<Subscription> subscription) = 0;
    virtual Demand receive(const T& value) = 0;
    virtual void receive(Completion completion) = 0;
};

} // namespace Combine
