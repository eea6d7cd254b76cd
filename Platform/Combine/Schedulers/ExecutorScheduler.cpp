/*
 * Turns actions into jobs of one executor, at once or after a wait on a runtime timer.
 */
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"

namespace Combine {

std::shared_ptr<ExecutorScheduler> ExecutorScheduler::mainActor() {
    static const auto shared = std::make_shared<ExecutorScheduler>(Concurrency::MainActor::shared());
    return shared;
}

std::shared_ptr<ExecutorScheduler> ExecutorScheduler::global() {
    static const auto shared = std::make_shared<ExecutorScheduler>(Concurrency::GlobalExecutor::shared());
    return shared;
}

Concurrency::Instant ExecutorScheduler::now() const { return Concurrency::ContinuousClock::now(); }

void ExecutorScheduler::schedule(Action action) { executor_.enqueue(std::move(action)); }

// The timer holds a pointer to the executor, not to this scheduler, so the scheduler may go away
// while the timer is pending.
AnyCancellable ExecutorScheduler::schedule(Concurrency::Instant deadline, Action action) {
    // The timer thread only hands the action over; it runs as a job of the executor.
    auto id = Concurrency::Runtime::scheduleTimer(
        deadline, [executor = &executor_, action = std::move(action)]() mutable { executor->enqueue(std::move(action)); });
    // Knows only the timer's id, so it cannot recall an action already handed to the executor.
    return AnyCancellable([id] { Concurrency::Runtime::cancelTimer(id); });
}

} // namespace Combine
