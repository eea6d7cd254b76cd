#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <mutex>
#include <optional>

namespace Utils {

// Runs asynchronous operations strictly one after another, in the order they were handed in. There is no
// cancellation check: a cancelled operation still waits its turn and runs.
class AsyncSerialQueue {
public:
    template <class Operation> Concurrency::TaskHandle<void> enqueue(Operation operation) {
        std::lock_guard lock(lock_);
        auto previous = lastTask_;
        auto task = Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                       [previous, operation = std::move(operation)]() mutable -> Concurrency::Task<void> {
                                           if (previous) {
                                               co_await previous.value();
                                           }
                                           co_await operation();
                                       });
        lastTask_ = task;
        return task;
    }

private:
    std::mutex lock_;
    Concurrency::TaskHandle<void> lastTask_;
};

} // namespace Utils
