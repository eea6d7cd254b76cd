#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <atomic>
#include <type_traits>

namespace Concurrency {

namespace detail {
// Suspends until a deadline on the continuous clock, or until the task is cancelled: then it throws, or, when
// `Throws` is false, gives false (and true once the deadline came), for waits that are usually cut short,
// where the thrown error cost more than the wait.
template <bool Throws> class BasicSleepAwaiter {
public:
    explicit BasicSleepAwaiter(Instant deadline) : deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }

    template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto& context = handle.promise().context;
        if (context->isCancelled()) {
            cancelledEarly_ = true;
            return false;
        }
        auto state = std::make_shared<State>();
        state->context = context;
        state->handle = handle;
        state_ = state;
        state->timer = Runtime::scheduleTimer(deadline_, [state] {
            if (!state->decided.exchange(true)) {
                state->arrive();
            }
        });
        state->handler = context->addCancellationHandler([state] {
            if (!state->decided.exchange(true)) {
                state->cancelled = true;
                Runtime::cancelTimer(state->timer);
                state->arrive();
            }
        });
        // Resumption waits for both the decision and the end of this registration.
        state->arrive();
        return true;
    }

    std::conditional_t<Throws, void, bool> await_resume() {
        bool cancelled = cancelledEarly_;
        if (!cancelled) {
            state_->context->removeCancellationHandler(state_->handler);
            cancelled = state_->cancelled;
        }
        if constexpr (Throws) {
            if (cancelled) {
                throw CancellationError();
            }
        } else {
            return !cancelled;
        }
    }

private:
    struct State {
        std::shared_ptr<TaskContext> context;
        std::coroutine_handle<> handle;
        Runtime::TimerID timer = 0;
        TaskContext::HandlerID handler = 0;
        std::atomic<bool> decided{false};
        std::atomic<int> arrivals{2};
        bool cancelled = false;

        void arrive() {
            if (arrivals.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                detail::resumeOnExecutor(context, handle);
            }
        }
    };

    Instant deadline_;
    bool cancelledEarly_ = false;
    std::shared_ptr<State> state_;
};

using SleepAwaiter = BasicSleepAwaiter<true>;

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise> void await_suspend(std::coroutine_handle<Promise> handle) {
        detail::resumeOnExecutor(handle.promise().context, handle);
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// Suspends the current task for `duration` on the continuous clock; throws `CancellationError` when the task
// is or becomes cancelled before then.
inline detail::SleepAwaiter sleep(Duration duration) { return detail::SleepAwaiter(ContinuousClock::now() + duration); }
inline detail::SleepAwaiter sleepUntil(Instant deadline) { return detail::SleepAwaiter(deadline); }
// The same without the throw: true once the deadline came, false when the task is or becomes cancelled first.
inline detail::BasicSleepAwaiter<false> trySleep(Duration duration) {
    return detail::BasicSleepAwaiter<false>(ContinuousClock::now() + duration);
}
inline detail::BasicSleepAwaiter<false> trySleepUntil(Instant deadline) {
    return detail::BasicSleepAwaiter<false>(deadline);
}
// Lets other work queued on the task's executor run first.
inline detail::YieldAwaiter yield() { return {}; }

// Runs `operation`; `onCancel` runs exactly once, on whatever thread cancels the task, if the task is cancelled
// while the operation runs; at once when it already is.
template <class Operation, class OnCancel>
Task<TaskResultOf<Operation>> withTaskCancellationHandler(Operation operation, OnCancel onCancel) {
    using T = TaskResultOf<Operation>;
    auto context = co_await currentTaskContext();
    auto id = context->addCancellationHandler(UniqueFunction<void()>(std::move(onCancel)));
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::invoke(operation);
        } catch (...) {
            error = std::current_exception();
        }
        context->removeCancellationHandler(id);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::invoke(operation));
        } catch (...) {
            error = std::current_exception();
        }
        context->removeCancellationHandler(id);
        if (error) {
            std::rethrow_exception(error);
        }
        co_return std::move(*value);
    }
}

} // namespace Concurrency
