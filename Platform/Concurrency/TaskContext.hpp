#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Concurrency {

// One binding of a task-local value; bindings form an immutable chain shared by parent and children.
struct TaskLocalBinding {
    const void* key = nullptr;
    std::shared_ptr<const void> value;
    std::shared_ptr<const TaskLocalBinding> next;
};

// The state of one task: its cancellation, the executor it runs on, its task-local values.
// A task awaited with `co_await` runs in its parent's context; group children and spawned tasks get their own.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    using HandlerID = std::uint64_t;

    explicit TaskContext(Executor* executor, std::shared_ptr<const TaskLocalBinding> locals = nullptr)
        : executor(executor), locals(std::move(locals)) {}
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag once and runs every registered handler exactly once, on the calling thread.
    void cancel();

    // Registers a handler run on cancellation. When the task is already cancelled the handler runs at once,
    // before this returns, and 0 is returned.
    HandlerID addCancellationHandler(UniqueFunction<void()> handler);
    // Removes a handler that has not run yet. Returns false when it already ran (or is running).
    bool removeCancellationHandler(HandlerID id);

    // Makes `child` cancelled whenever this context is; returns the registration to remove later.
    HandlerID linkChild(const std::shared_ptr<TaskContext>& child);

    // The executor the task continues on after a suspension; only the running task changes it (others may read it).
    std::atomic<Executor*> executor;
    std::shared_ptr<const TaskLocalBinding> locals;

    // The context of the task running on this thread, or null outside any task.
    static TaskContext* current();

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    HandlerID nextHandler_ = 0;
    std::vector<std::pair<HandlerID, UniqueFunction<void()>>> handlers_;

    friend class TaskContextScope;
};

// Marks a context as the current one on this thread for a scope (jobs that resume a task use it).
class TaskContextScope {
public:
    explicit TaskContextScope(TaskContext* context);
    ~TaskContextScope();
    TaskContextScope(const TaskContextScope&) = delete;
    TaskContextScope& operator=(const TaskContextScope&) = delete;

private:
    TaskContext* previous_;
};

namespace detail {
// Continues a suspended task on its context's executor, with the context current while it runs.
void resumeOnExecutor(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle);
// The same, but on the calling thread at once when the executor is an idle actor's (`SerialExecutor::enqueueShort`).
void resumeInPassing(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle);
} // namespace detail

} // namespace Concurrency
