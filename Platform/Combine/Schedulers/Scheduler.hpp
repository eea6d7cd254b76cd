#pragma once

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

namespace Combine {

// Where and when the time-based operators and `receiveOn` run their work. Time is the continuous clock, so under
// a test runtime every scheduler runs on virtual time.
class Scheduler {
public:
    using Action = Concurrency::Job;

    virtual ~Scheduler() = default;

    virtual Concurrency::Instant now() const = 0;
    // Runs `action` on this scheduler as soon as it can.
    virtual void schedule(Action action) = 0;
    // Runs `action` on this scheduler once `deadline` has passed, unless the returned token is cancelled first.
    // An action already on its way when the token is cancelled may still run.
    virtual AnyCancellable schedule(Concurrency::Instant deadline, Action action) = 0;
};

} // namespace Combine
