#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <atomic>
#include <string>
#include <string_view>

namespace Concurrency {

// Reports a misused continuation (resumed twice, or dropped without being resumed) on standard error.
void reportContinuationMisuse(std::string_view label, std::string_view problem);
// How many misuses were reported in this process (tests check it).
std::size_t continuationMisuseCount();

template <class T> class CheckedContinuation;

namespace detail {

template <class T> struct ContinuationState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> handle;
    std::string label;
    std::atomic<bool> resumed{false};
    std::atomic<int> arrivals{2};
    // Resumed by `resumeInPassing`: ordered before the last arrival by `arrivals`.
    bool inPassing = false;
    std::optional<Stored> value;
    std::exception_ptr error;

    // The task continues once both the result is in and the suspension has completed.
    void arrive() {
        if (arrivals.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (inPassing) {
                resumeInPassing(context, handle);
            } else {
                resumeOnExecutor(context, handle);
            }
        }
    }

    template <class... V> void complete(std::exception_ptr failure, V&&... result) {
        completeAs(false, std::move(failure), std::forward<V>(result)...);
    }

    template <class... V> void completeAs(bool passing, std::exception_ptr failure, V&&... result) {
        if (resumed.exchange(true, std::memory_order_acq_rel)) {
            reportContinuationMisuse(label, "tried to resume its continuation more than once");
            return;
        }
        inPassing = passing;
        if (failure) {
            error = std::move(failure);
        } else {
            value.emplace(std::forward<V>(result)...);
        }
        arrive();
    }

    T take() {
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value);
        }
    }
};

// Shared by every copy of one continuation; the last copy to go resumes a forgotten continuation with
// `CancellationError` so its task never hangs.
template <class T> struct ContinuationOwner {
    std::shared_ptr<ContinuationState<T>> state;
    ~ContinuationOwner() {
        if (!state->resumed.load(std::memory_order_acquire)) {
            reportContinuationMisuse(state->label, "leaked its continuation without resuming it");
            state->complete(std::make_exception_ptr(CancellationError()));
        }
    }
};

template <class T, class Body> class ContinuationAwaiter {
public:
    ContinuationAwaiter(Body body, std::string label) : body_(std::move(body)), label_(std::move(label)) {}

    bool await_ready() const noexcept { return false; }

    template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto state = std::make_shared<ContinuationState<T>>();
        state->context = handle.promise().context;
        state->handle = handle;
        state->label = std::move(label_);
        state_ = state;
        // Moved out of the frame: once resumed elsewhere the task may end while the body is still returning.
        Body body = std::move(body_);
        auto owner = std::make_shared<ContinuationOwner<T>>();
        owner->state = state;
        try {
            body(CheckedContinuation<T>(std::move(owner)));
        } catch (...) {
            if (!state->resumed.load(std::memory_order_acquire)) {
                state->complete(std::current_exception());
            }
        }
        state->arrive();
        return true;
    }

    T await_resume() { return state_->take(); }

private:
    Body body_;
    std::string label_;
    std::shared_ptr<ContinuationState<T>> state_;
};

} // namespace detail

// A continuation resumed exactly once, from any thread; the awaiting task continues on its own executor.
// Resuming twice is reported and ignored; dropping every copy without resuming is reported and resumes the
// task with `CancellationError`.
template <class T> class CheckedContinuation {
public:
    explicit CheckedContinuation(std::shared_ptr<detail::ContinuationOwner<T>> owner) : owner_(std::move(owner)) {}

    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>> void resume(U value) const {
        owner_->state->complete(nullptr, std::move(value));
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>> void resume() const {
        owner_->state->complete(nullptr);
    }
    void resume(std::exception_ptr error) const { owner_->state->complete(std::move(error)); }
    // As `resume`, for a task that has only short work left, none of it blocking, before it next suspends or
    // ends: when its executor is an actor's with no job queued or running, the task continues at once on the
    // calling thread (as that actor's), which saves waking a pool thread. The caller must hold no lock the task
    // may take.
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>> void resumeInPassing(U value) const {
        owner_->state->completeAs(true, nullptr, std::move(value));
    }
    template <class E> void resumeThrowing(E error) const {
        owner_->state->complete(std::make_exception_ptr(std::move(error)));
    }

private:
    std::shared_ptr<detail::ContinuationOwner<T>> owner_;
};

// `co_await withCheckedContinuation<T>([](CheckedContinuation<T> c) { ... })`. The body runs at once, on the
// awaiting thread, after the task has suspended. The throwing form accepts `resumeThrowing`; both share one type.
template <class T, class Body>
detail::ContinuationAwaiter<T, Body> withCheckedContinuation(Body body, std::string label = "withCheckedContinuation") {
    return detail::ContinuationAwaiter<T, Body>(std::move(body), std::move(label));
}
template <class T, class Body>
detail::ContinuationAwaiter<T, Body> withCheckedThrowingContinuation(Body body,
                                                                     std::string label = "withCheckedThrowingContinuation") {
    return detail::ContinuationAwaiter<T, Body>(std::move(body), std::move(label));
}

} // namespace Concurrency
