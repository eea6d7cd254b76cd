/*
 * Each call to schedule cancels the stored task, raises the generation and spawns a task that
 * carries its own number. After any delay, the task runs its operation only if isCurrent agrees,
 * then calls finish to clear the stored handle. Number and handle change together in state_,
 * guarded by lock_.
 */
#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace Utils {

// Runs only the latest scheduled operation, after an optional delay; scheduling cancels every older one.
class GenerationTaskScheduler : public std::enable_shared_from_this<GenerationTaskScheduler> {
public:
    struct State {
        std::uint64_t generation = 0;
        Concurrency::TaskHandle<void> task;
    };

    static std::shared_ptr<GenerationTaskScheduler> make() {
        return std::shared_ptr<GenerationTaskScheduler>(new GenerationTaskScheduler());
    }

    template <class Operation>
    void schedule(std::optional<Concurrency::TaskPriority> priority, std::optional<Concurrency::Duration> delay,
                  Operation operation) {
        (void)priority; // recorded by the runtime only
        std::weak_ptr<GenerationTaskScheduler> weakSelf = weak_from_this();
        // Held across the spawn, because the new task may start at once on the pool. Its isCurrent
        // and finish calls then wait until the handle is stored; otherwise an early finish could
        // clear the slot before the assignment fills it.
        std::lock_guard lock(lock_);
        if (state_.task) {
            state_.task.cancel();
        }
        std::uint64_t generation = ++state_.generation;
        state_.task = Concurrency::spawn(
            Concurrency::GlobalExecutor::shared(),
            [weakSelf, generation, delay, operation = std::move(operation)]() mutable -> Concurrency::Task<void> {
                if (delay) {
                    try {
                        co_await Concurrency::sleep(*delay);
                    } catch (const Concurrency::CancellationError&) {
                        // The currency check below fails for a cancelled task.
                    }
                }
                // Taken only after the delay, so a sleeping task does not keep the scheduler
                // alive.
                auto self = weakSelf.lock();
                if (!self) {
                    co_return;
                }
                // A newer call made after this check can only cancel the running operation, which
                // has to notice that itself.
                if (self->isCurrent(generation)) {
                    co_await operation();
                }
                self->finish(generation);
            });
    }

    State state() const {
        std::lock_guard lock(lock_);
        return state_;
    }

private:
    GenerationTaskScheduler() = default;

    bool isCurrent(std::uint64_t generation) const {
        std::lock_guard lock(lock_);
        return !Concurrency::isCancelled() && state_.generation == generation;
    }

    void finish(std::uint64_t generation) {
        std::lock_guard lock(lock_);
        // A superseded task must leave the slot alone, as it now belongs to a successor.
        if (state_.generation == generation) {
            state_.task = {};
        }
    }

    mutable std::mutex lock_;
    State state_;
};

} // namespace Utils
