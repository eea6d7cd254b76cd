#pragma once

#include "Platform/Combine/Schedulers/Scheduler.hpp"
#include "Platform/Concurrency/Executor.hpp"

#include <memory>

namespace Combine {

// Runs actions as jobs of an executor; delayed actions wait on the runtime's timers. The executor must outlive
// the scheduler and every action scheduled on it.
class ExecutorScheduler final : public Scheduler {
public:
    explicit ExecutorScheduler(Concurrency::Executor& executor) : executor_(executor) {}

    // The main actor and the global pool, shared.
    static std::shared_ptr<ExecutorScheduler> mainActor();
    static std::shared_ptr<ExecutorScheduler> global();

    Concurrency::Instant now() const override;
    void schedule(Action action) override;
    AnyCancellable schedule(Concurrency::Instant deadline, Action action) override;

    Concurrency::Executor& executor() const { return executor_; }

private:
    Concurrency::Executor& executor_;
};

} // namespace Combine
