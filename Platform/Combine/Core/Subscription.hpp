#pragma once

#include "Platform/Combine/Core/Cancellable.hpp"
#include "Platform/Combine/Core/Demand.hpp"

namespace Combine {

// The link between one publisher and one subscriber. The subscriber asks for values with `request` and ends the
// link with `cancel`; after a cancel the publisher stops delivering and releases what it holds for the link.
// Both may be called from any thread, also from inside a delivery.
class Subscription : public Cancellable {
public:
    virtual void request(Demand demand) = 0;
};

} // namespace Combine
