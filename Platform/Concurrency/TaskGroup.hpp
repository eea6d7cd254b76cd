#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <algorithm>
#include <deque>

namespace Concurrency {

template <class T> class TaskGroup;

namespace detail {

template <class T> struct GroupState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Completion {
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    explicit GroupState(bool throwing) : throwing(throwing) {}

    const bool throwing;
    std::mutex mutex;
    std::shared_ptr<TaskContext> parent;
    std::vector<std::shared_ptr<TaskContext>> children;
    std::size_t running = 0;
    std::deque<Completion> completed;
    std::shared_ptr<TaskContext> waiterContext;
    std::coroutine_handle<> waiter;
    bool cancelled = false;
    std::exception_ptr firstError;
    bool firstErrorObserved = false;

    void cancelAll() {
        std::vector<std::shared_ptr<TaskContext>> toCancel;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            toCancel = children;
        }
        for (auto& child : toCancel) {
            child->cancel();
        }
    }

    void childFinished(const TaskContext* child, Completion completion) {
        std::shared_ptr<TaskContext> resumeContext;
        std::coroutine_handle<> resumeHandle;
        std::vector<std::shared_ptr<TaskContext>> toCancel;
        {
            std::lock_guard lock(mutex);
            --running;
            std::erase_if(children, [child](const auto& c) { return c.get() == child; });
            if (completion.error && throwing && !firstError) {
                // The first failure cancels the siblings still running.
                firstError = completion.error;
                cancelled = true;
                toCancel = children;
            }
            completed.push_back(std::move(completion));
            if (waiter) {
                resumeContext = std::move(waiterContext);
                resumeHandle = std::exchange(waiter, {});
            }
        }
        for (auto& sibling : toCancel) {
            sibling->cancel();
        }
        if (resumeHandle) {
            resumeOnExecutor(std::move(resumeContext), resumeHandle);
        }
    }
};

template <class T, class F>
RootCoroutine runGroupChild(F operation, std::shared_ptr<GroupState<T>> state, const TaskContext* self) {
    typename GroupState<T>::Completion completion;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(operation);
            completion.value.emplace();
        } else {
            completion.value.emplace(co_await std::invoke(operation));
        }
    } catch (...) {
        completion.error = std::current_exception();
    }
    state->childFinished(self, std::move(completion));
}

} // namespace detail

// A scope of child tasks. Children start in the order added and run concurrently on their executor (by default
// the executor the adding task is on); they inherit the group's cancellation and task-local values. `next()`
// gives results in completion order. In a throwing group the first failing child cancels the others.
template <class T> class TaskGroup {
    using State = detail::GroupState<T>;

public:
    using NextResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    TaskGroup(std::shared_ptr<TaskContext> parent, bool throwing) : state_(std::make_shared<State>(throwing)) {
        state_->parent = std::move(parent);
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <class F> void addTask(F operation) { addTask(*state_->parent->executor.load(), std::move(operation)); }

    template <class F> void addTask(Executor& executor, F operation) {
        static_assert(std::is_same_v<TaskResultOf<F>, T>, "a child must return Task<T>");
        auto child = std::make_shared<TaskContext>(&executor, state_->parent->locals);
        bool startCancelled;
        {
            std::lock_guard lock(state_->mutex);
            state_->children.push_back(child);
            ++state_->running;
            startCancelled = state_->cancelled || state_->parent->isCancelled();
        }
        if (startCancelled) {
            child->cancel();
        }
        auto root = detail::runGroupChild<T>(std::move(operation), state_, child.get());
        root.handle.promise().context = child;
        detail::resumeOnExecutor(std::move(child), root.handle);
    }

    // Adds the child only when the group is not cancelled; returns whether it was added.
    template <class F> bool addTaskUnlessCancelled(F operation) {
        if (isCancelled()) {
            return false;
        }
        addTask(std::move(operation));
        return true;
    }

    void cancelAll() { state_->cancelAll(); }
    // A canceller that stays valid after the group is gone (for handlers that may run on another thread).
    UniqueFunction<void()> canceller() const {
        return [state = state_] { state->cancelAll(); };
    }
    bool isCancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled || state_->parent->isCancelled();
    }
    bool isEmpty() const {
        std::lock_guard lock(state_->mutex);
        return state_->running == 0 && state_->completed.empty();
    }

    class NextAwaiter {
    public:
        NextAwaiter(std::shared_ptr<State> state, bool rethrow) : state_(std::move(state)), rethrow_(rethrow) {}
        bool await_ready() const noexcept { return false; }
        template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
            std::lock_guard lock(state_->mutex);
            if (!state_->completed.empty() || state_->running == 0) {
                return false;
            }
            state_->waiterContext = handle.promise().context;
            state_->waiter = handle;
            return true;
        }
        NextResult await_resume() {
            typename State::Completion completion;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->completed.empty()) {
                    return NextResult{};
                }
                completion = std::move(state_->completed.front());
                state_->completed.pop_front();
                if (completion.error && completion.error == state_->firstError && rethrow_) {
                    state_->firstErrorObserved = true;
                }
            }
            if (completion.error && rethrow_) {
                std::rethrow_exception(completion.error);
            }
            if constexpr (std::is_void_v<T>) {
                return true;
            } else {
                if (!completion.value) {
                    return NextResult{};
                }
                return std::move(completion.value);
            }
        }

    private:
        std::shared_ptr<State> state_;
        bool rethrow_;
    };

    // The next child result in completion order; empty (false) when no child is left. A failed child's error
    // is rethrown here.
    NextAwaiter next() { return NextAwaiter(state_, true); }

    // Awaits every child. A throwing group then rethrows its first failure.
    Task<void> waitForAll() {
        co_await drain();
        rethrowFirstError();
    }

    // For the group's scope functions.
    Task<void> drain() {
        while (true) {
            {
                std::lock_guard lock(state_->mutex);
                if (state_->running == 0 && state_->completed.empty()) {
                    co_return;
                }
            }
            co_await NextAwaiter(state_, false);
        }
    }
    void rethrowFirstError() {
        std::exception_ptr error;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->throwing && state_->firstError && !state_->firstErrorObserved) {
                state_->firstErrorObserved = true;
                error = state_->firstError;
            }
        }
        if (error) {
            std::rethrow_exception(error);
        }
    }

private:
    std::shared_ptr<State> state_;
};

namespace detail {
template <class T, class Body> using GroupBodyResult = typename std::invoke_result_t<Body&, TaskGroup<T>&>::value_type;

template <class T, class Body> Task<GroupBodyResult<T, Body>> runGroup(Body body, bool throwing) {
    using R = GroupBodyResult<T, Body>;
    auto context = co_await currentTaskContext();
    TaskGroup<T> group(context, throwing);
    // Cancelling the enclosing task cancels every child.
    auto link = context->addCancellationHandler(group.canceller());
    std::exception_ptr bodyError;
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> result;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await std::invoke(body, group);
            result.emplace();
        } else {
            result.emplace(co_await std::invoke(body, group));
        }
    } catch (...) {
        bodyError = std::current_exception();
    }
    if (bodyError) {
        group.cancelAll();
    }
    co_await group.drain();
    context->removeCancellationHandler(link);
    if (bodyError) {
        std::rethrow_exception(bodyError);
    }
    group.rethrowFirstError();
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*result);
    }
}
} // namespace detail

// Runs `body` with a group of children of type T; every child has ended when this returns. Children cannot
// fail; results not taken with `next()` are dropped.
template <class T, class Body> Task<detail::GroupBodyResult<T, Body>> withTaskGroup(Body body) {
    return detail::runGroup<T>(std::move(body), false);
}

// As `withTaskGroup`, for children that can fail. The first failure cancels the other children; when the body
// ends (by returning or by throwing) every child is awaited, then the body's error, or else a first failure the
// body did not take with `next()`, is rethrown. Later failures are dropped.
template <class T, class Body> Task<detail::GroupBodyResult<T, Body>> withThrowingTaskGroup(Body body) {
    return detail::runGroup<T>(std::move(body), true);
}

} // namespace Concurrency
