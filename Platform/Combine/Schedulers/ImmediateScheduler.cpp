/*
 * Runs the action inside the `schedule` call itself, whatever the deadline, so the token handed
 * back is empty: nothing is left to cancel.
 */
#include "Platform/Combine/Schedulers/ImmediateScheduler.hpp"

namespace Combine {

std::shared_ptr<ImmediateScheduler> ImmediateScheduler::shared() {
    static const auto shared = std::make_shared<ImmediateScheduler>();
    return shared;
}

Concurrency::Instant ImmediateScheduler::now() const { return Concurrency::ContinuousClock::now(); }

void ImmediateScheduler::schedule(Action action) { action(); }

AnyCancellable ImmediateScheduler::schedule(Concurrency::Instant, Action action) {
    action();
    return AnyCancellable();
}

} // namespace Combine
