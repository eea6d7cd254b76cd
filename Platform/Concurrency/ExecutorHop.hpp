#pragma once

#include "Platform/Concurrency/TaskContext.hpp"

#include <coroutine>

namespace Concurrency {

// `co_await hop(executor)`: the task continues on `executor` and stays there until it hops again.
struct ExecutorHop {
    Executor* target;

    bool await_ready() const noexcept { return false; }
    template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto& context = handle.promise().context;
        context->executor = target;
        if (target->isCurrent()) {
            return false;
        }
        detail::resumeOnExecutor(context, handle);
        return true;
    }
    void await_resume() const noexcept {}
};

inline ExecutorHop hop(Executor& executor) { return ExecutorHop{&executor}; }

} // namespace Concurrency
