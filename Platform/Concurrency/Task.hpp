#pragma once

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/ExecutorHop.hpp"
#include "Platform/Concurrency/KeptMemory.hpp"
#include "Platform/Concurrency/TaskContext.hpp"

#include <atomic>
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Concurrency {

// A task's priority. The runtime records it; scheduling does not depend on it here.
struct TaskPriority {
    std::uint8_t rawValue;
    friend constexpr bool operator==(TaskPriority, TaskPriority) = default;
    static const TaskPriority high, medium, low, userInitiated, utility, background;
};
inline constexpr TaskPriority TaskPriority::high{25};
inline constexpr TaskPriority TaskPriority::medium{21};
inline constexpr TaskPriority TaskPriority::low{17};
inline constexpr TaskPriority TaskPriority::userInitiated{25};
inline constexpr TaskPriority TaskPriority::utility{17};
inline constexpr TaskPriority TaskPriority::background{9};

template <class T = void> class Task;
template <class T = void> class TaskHandle;

namespace detail {

struct PromiseBase {
    std::shared_ptr<TaskContext> context;

    // Every await of a request makes and drops several frames.
    static void* operator new(std::size_t size) { return allocateKept(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { releaseKept(frame, size); }
};

template <class T> struct PromiseResult : PromiseBase {
    std::variant<std::monostate, T, std::exception_ptr> result;
    template <class U> void return_value(U&& value) { result.template emplace<1>(std::forward<U>(value)); }
    void unhandled_exception() noexcept { result.template emplace<2>(std::current_exception()); }
    T take() {
        if (result.index() == 2) {
            std::rethrow_exception(std::get<2>(result));
        }
        return std::move(std::get<1>(result));
    }
};

template <> struct PromiseResult<void> : PromiseBase {
    std::exception_ptr error;
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
    void take() {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

// Live unstructured tasks, so a test runtime can cancel and drain what a test left behind.
void registerRoot(const std::shared_ptr<TaskContext>& context);
void unregisterRoot(const TaskContext* context);
std::vector<std::shared_ptr<TaskContext>> liveRoots();

} // namespace detail

// A lazily started asynchronous operation. `co_await task` runs it in the awaiting task: it shares the
// awaiting task's cancellation, task-local values and executor. A task can be awaited once.
template <class T> class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseResult<T> {
        std::coroutine_handle<> continuation;
        // Set by whichever comes second of "the awaiter has suspended" and "the task has finished"; that side
        // continues the awaiter. A task that finishes synchronously thus returns without nesting a frame, so
        // loops of quick awaits keep the stack flat even where tail calls are not made.
        std::atomic<bool> handoff{false};

        Task get_return_object() noexcept { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> handle) noexcept {
                auto& promise = handle.promise();
                if (promise.handoff.exchange(true, std::memory_order_acq_rel)) {
                    return promise.continuation;
                }
                return std::noop_coroutine();
            }
            void await_resume() const noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
    };
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }

    bool await_ready() const noexcept { return false; }
    template <class Promise> bool await_suspend(std::coroutine_handle<Promise> parent) {
        static_assert(std::derived_from<Promise, detail::PromiseBase>,
                      "Tasks are awaited from tasks (Concurrency::Task) only");
        auto& promise = handle_.promise();
        promise.context = parent.promise().context;
        promise.continuation = parent;
        handle_.resume();
        // Suspend only if the task has not finished yet; it then continues us when it does.
        if (!promise.handoff.exchange(true, std::memory_order_acq_rel)) {
            return true;
        }
        // It finished while we were still here. If it hopped, it may have finished on another thread before
        // we got this far: carry on where it left the task, not on this thread.
        auto& context = parent.promise().context;
        if (context->executor.load()->isCurrent()) {
            return false;
        }
        detail::resumeOnExecutor(context, parent);
        return true;
    }
    T await_resume() { return handle_.promise().take(); }

    // Starts unstructured work on `executor` (the global pool by default) that inherits neither the
    // creator's cancellation nor its task-local values.
    template <class F> static TaskHandle<T> detached(F operation);
    template <class F> static TaskHandle<T> detached(Executor& executor, F operation);

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    void destroy() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    std::coroutine_handle<promise_type> handle_;
};

template <class F> using TaskResultOf = typename std::invoke_result_t<F&>::value_type;

// MARK: - Current task

// The context of the awaiting task, read from its promise (not from the thread).
struct CurrentContextAwaiter {
    std::shared_ptr<TaskContext> context;
    bool await_ready() const noexcept { return false; }
    template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) noexcept {
        context = handle.promise().context;
        return false;
    }
    std::shared_ptr<TaskContext> await_resume() noexcept { return std::move(context); }
};
inline CurrentContextAwaiter currentTaskContext() { return {}; }

// Whether the current task is cancelled; false outside any task.
inline bool isCancelled() {
    auto* context = TaskContext::current();
    return context != nullptr && context->isCancelled();
}

// Throws `CancellationError` when the current task is cancelled.
inline void checkCancellation() {
    if (isCancelled()) {
        throw CancellationError();
    }
}

// MARK: - Unstructured tasks

namespace detail {

template <class T> struct TaskState {
    std::shared_ptr<TaskContext> context;
    std::weak_ptr<TaskContext> parent;
    TaskContext::HandlerID parentLink = 0;

    std::mutex mutex;
    bool finished = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<std::pair<std::shared_ptr<TaskContext>, std::coroutine_handle<>>> waiters;
    std::vector<UniqueFunction<void()>> observers;

    template <class... V> void finish(std::exception_ptr failure, V&&... result) {
        std::vector<std::pair<std::shared_ptr<TaskContext>, std::coroutine_handle<>>> toResume;
        std::vector<UniqueFunction<void()>> toNotify;
        {
            std::lock_guard lock(mutex);
            if constexpr (!std::is_void_v<T>) {
                if (!failure) {
                    value.emplace(std::forward<V>(result)...);
                }
            }
            error = failure;
            finished = true;
            toResume.swap(waiters);
            toNotify.swap(observers);
        }
        if (auto strongParent = parent.lock()) {
            strongParent->removeCancellationHandler(parentLink);
        }
        unregisterRoot(context.get());
        for (auto& [waiterContext, handle] : toResume) {
            resumeOnExecutor(std::move(waiterContext), handle);
        }
        for (auto& observer : toNotify) {
            observer();
        }
    }
};

struct RootCoroutine {
    struct promise_type : PromiseBase {
        RootCoroutine get_return_object() noexcept {
            return RootCoroutine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T, class F> RootCoroutine runRoot(F operation, std::shared_ptr<TaskState<T>> state) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::invoke(operation);
        } catch (...) {
            error = std::current_exception();
        }
        state->finish(error);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::invoke(operation));
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            state->finish(error);
        } else {
            state->finish(nullptr, std::move(*value));
        }
    }
}

} // namespace detail

// A started task: cancel it, ask whether it is cancelled or finished, await its value from any number of
// tasks. Dropping the handle does not cancel the task.
template <class T> class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    void cancel() const {
        if (state_) {
            state_->context->cancel();
        }
    }
    bool isCancelled() const { return state_ && state_->context->isCancelled(); }
    bool isFinished() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }
    explicit operator bool() const { return static_cast<bool>(state_); }
    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

    struct ValueAwaiter {
        std::shared_ptr<detail::TaskState<T>> state;
        bool await_ready() const {
            std::lock_guard lock(state->mutex);
            return state->finished;
        }
        template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
            std::lock_guard lock(state->mutex);
            if (state->finished) {
                return false;
            }
            state->waiters.emplace_back(handle.promise().context, handle);
            return true;
        }
        T await_resume() const { return TaskHandle(state).result(); }
    };
    // `co_await handle.value()`: the task's value, or its error rethrown.
    ValueAwaiter value() const { return ValueAwaiter{state_}; }

    // The result of a finished task (value or rethrown error).
    T result() const {
        std::lock_guard lock(state_->mutex);
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *state_->value;
        }
    }

    // Calls `observer` once the task has finished: at once (on this thread) when it already has, otherwise on
    // the thread that finishes it.
    void whenFinished(UniqueFunction<void()> observer) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->finished) {
                state_->observers.push_back(std::move(observer));
                return;
            }
        }
        observer();
    }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

struct SpawnOptions {
    // The new task is cancelled when the spawning task is (structured-style unstructured work).
    bool inheritCancellation = false;
    // The new task sees the spawning task's task-local values.
    bool inheritTaskLocals = true;
};

namespace detail {
template <class T, class F>
TaskHandle<T> start(Executor& executor, SpawnOptions options, F operation) {
    auto* creator = TaskContext::current();
    auto context = std::make_shared<TaskContext>(
        &executor, options.inheritTaskLocals && creator != nullptr ? creator->locals : nullptr);
    auto state = std::make_shared<TaskState<T>>();
    state->context = context;
    registerRoot(context);
    if (options.inheritCancellation && creator != nullptr) {
        state->parent = creator->weak_from_this();
        state->parentLink = creator->linkChild(context);
    }
    auto root = runRoot<T>(std::move(operation), state);
    root.handle.promise().context = context;
    resumeOnExecutor(context, root.handle);
    return TaskHandle<T>(std::move(state));
}
} // namespace detail

// Starts unstructured work on `executor`; like a task created inside another, it keeps the creator's task-local
// values but not its cancellation (see `SpawnOptions`).
template <class F> TaskHandle<TaskResultOf<F>> spawn(Executor& executor, F operation) {
    return detail::start<TaskResultOf<F>>(executor, SpawnOptions{}, std::move(operation));
}
template <class F> TaskHandle<TaskResultOf<F>> spawn(Executor& executor, SpawnOptions options, F operation) {
    return detail::start<TaskResultOf<F>>(executor, options, std::move(operation));
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::detached(F operation) {
    return detached(GlobalExecutor::shared(), std::move(operation));
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::detached(Executor& executor, F operation) {
    static_assert(std::is_same_v<TaskResultOf<F>, T>, "the operation must return Task<T>");
    return detail::start<T>(executor, SpawnOptions{false, false}, std::move(operation));
}

// Runs `task` on `executor`, then continues on the executor the caller was on, also when it throws.
template <class T> Task<T> runOn(Executor& executor, Task<T> task) {
    auto context = co_await currentTaskContext();
    Executor* back = context->executor;
    co_await hop(executor);
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_await hop(*back);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        co_await hop(*back);
        if (error) {
            std::rethrow_exception(error);
        }
        co_return std::move(*value);
    }
}

} // namespace Concurrency
