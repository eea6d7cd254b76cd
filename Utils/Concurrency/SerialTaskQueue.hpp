#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <mutex>

namespace Utils {

// Runs operations that return a value or fail one after another, in the order handed in. Each checks for
// cancellation when its turn comes; a failed or cancelled operation does not stop the queue.
class SerialTaskQueue {
public:
    template <class Operation> Concurrency::TaskHandle<Concurrency::TaskResultOf<Operation>> enqueue(Operation operation) {
        using T = Concurrency::TaskResultOf<Operation>;
        std::lock_guard lock(tailLock_);
        auto previousTail = tail_;
        auto task = Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                       [previousTail, operation = std::move(operation)]() mutable -> Concurrency::Task<T> {
                                           if (previousTail) {
                                               co_await previousTail.value();
                                           }
                                           Concurrency::checkCancellation();
                                           co_return co_await operation();
                                       });
        tail_ = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), [task]() -> Concurrency::Task<void> {
            try {
                co_await task.value();
            } catch (...) {
                // The next operation only waits for this one to end, however it ended.
            }
        });
        return task;
    }

    // Waits for everything handed in before this call.
    Concurrency::Task<void> waitForPending() {
        Concurrency::TaskHandle<void> tail;
        {
            std::lock_guard lock(tailLock_);
            tail = tail_;
        }
        if (tail) {
            co_await tail.value();
        }
    }

private:
    std::mutex tailLock_;
    Concurrency::TaskHandle<void> tail_;
};

} // namespace Utils
