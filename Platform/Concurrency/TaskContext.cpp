/*
 * Tracks which task context is running on a thread, delivers cancellation to handlers, and turns
 * suspended coroutines into executor jobs. Each job sets the thread-local pointer through a scope
 * object, resumes the handle, then restores the earlier pointer. One mutex orders cancelling
 * against adding and removing handlers, but the handlers run outside it, so they may call back
 * into the same context.
 */
#include "Platform/Concurrency/TaskContext.hpp"

namespace Concurrency {
namespace {
thread_local TaskContext* currentContext = nullptr;
}

TaskContext* TaskContext::current() { return currentContext; }

TaskContextScope::TaskContextScope(TaskContext* context) : previous_(currentContext) { currentContext = context; }
TaskContextScope::~TaskContextScope() { currentContext = previous_; }

void TaskContext::cancel() {
    std::vector<std::pair<HandlerID, UniqueFunction<void()>>> toRun;
    {
        std::lock_guard lock(mutex_);
        // The flag flips under the lock that guards the list, so a concurrent add either lands
        // before the swap or sees the flag and runs its handler itself.
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        toRun.swap(handlers_);
    }
    for (auto& [id, handler] : toRun) {
        handler();
    }
}

TaskContext::HandlerID TaskContext::addCancellationHandler(UniqueFunction<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_acquire)) {
            // Ids start at 1, leaving 0 to mean that nothing is registered.
            auto id = ++nextHandler_;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

bool TaskContext::removeCancellationHandler(HandlerID id) {
    if (id == 0) {
        return false;
    }
    // Declared before the lock, so the handler's captures are destroyed after the mutex is
    // released.
    UniqueFunction<void()> removed;
    std::lock_guard lock(mutex_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            handlers_.erase(it);
            return true;
        }
    }
    return false;
}

TaskContext::HandlerID TaskContext::linkChild(const std::shared_ptr<TaskContext>& child) {
    // A weak pointer keeps the parent's handler list from prolonging the child's life.
    std::weak_ptr<TaskContext> weakChild = child;
    return addCancellationHandler([weakChild] {
        if (auto strong = weakChild.lock()) {
            strong->cancel();
        }
    });
}

namespace detail {
namespace {
// The job that continues the task, with its context current while it runs.
Job resuming(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle) {
    return [context = std::move(context), handle] {
        TaskContextScope scope(context.get());
        handle.resume();
    };
}
} // namespace

void resumeOnExecutor(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle) {
    // Read first, because the next line moves the context away.
    Executor* executor = context->executor;
    executor->enqueue(resuming(std::move(context), handle));
}
void resumeInPassing(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle) {
    if (auto* serial = dynamic_cast<SerialExecutor*>(context->executor.load())) {
        serial->enqueueShort(resuming(std::move(context), handle));
    } else {
        resumeOnExecutor(std::move(context), handle);
    }
}
} // namespace detail

} // namespace Concurrency
