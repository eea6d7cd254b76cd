/*
 * Passes elements from producers on any thread to one awaiting coroutine. The stream, its
 * continuations and its awaiters share one State, whose mutex guards the buffer, the waiter and
 * the end flags. A yield hands its element straight to a suspended next() if there is one, and
 * otherwise buffers it under the policy. Finishing, cancelling the awaiting task and destroying
 * the stream all go through State::terminate. Handlers and resumptions run after the mutex is
 * released, so they can call back into the stream.
 */
#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <atomic>
#include <deque>

namespace Concurrency {

// An asynchronous sequence fed through a continuation from any thread, read by one consumer with `next()`.
template <class T> class AsyncStream {
public:
    struct BufferingPolicy {
        enum class Kind { unbounded, bufferingNewest, bufferingOldest };
        Kind kind = Kind::unbounded;
        std::size_t limit = 0;

        static BufferingPolicy unbounded() { return {}; }
        // Keeps at most `n` elements; a full buffer drops its oldest element for the new one.
        static BufferingPolicy bufferingNewest(std::size_t n) { return {Kind::bufferingNewest, n}; }
        // Keeps at most `n` elements; a full buffer drops the new element.
        static BufferingPolicy bufferingOldest(std::size_t n) { return {Kind::bufferingOldest, n}; }
    };
    enum class Termination { finished, cancelled };
    enum class YieldResult { enqueued, dropped, terminated };

private:
    // One suspended next(). Two arrivals are needed to resume it: one from await_suspend once it
    // has finished its setup, one from whoever takes the waiter out of the state. If a yield comes
    // during setup the count goes from 2 to 1, and await_suspend's own arrival then resumes the
    // coroutine.
    struct Wait {
        std::shared_ptr<TaskContext> context;
        std::coroutine_handle<> handle;
        std::atomic<int> arrivals{2};
        std::optional<T> value;
        TaskContext::HandlerID handler = 0;
        void arrive() {
            // The acquire-release order makes the value and handler id written before either
            // arrival visible to the resumed coroutine.
            if (arrivals.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                detail::resumeOnExecutor(context, handle);
            }
        }
    };

    struct State {
        explicit State(BufferingPolicy policy) : policy(policy) {}
        const BufferingPolicy policy;
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;   // no element comes after the buffered ones
        bool terminated = false; // onTermination has been (or is being) called
        Termination reason = Termination::finished;
        // Set only while the buffer is empty and the stream unfinished. An element yielded then
        // goes to the waiter, so a waiter and buffered elements do not coexist.
        std::shared_ptr<Wait> waiter;
        UniqueFunction<void(Termination)> onTermination;

        // Ends the stream; the caller holds no lock. Calls onTermination once.
        void terminate(Termination why, bool dropBuffer) {
            // These take over the waiter, the handler and the dropped elements under the lock, so
            // that calling or destroying them happens outside it. Otherwise a handler or element
            // destructor that used the stream would deadlock.
            std::shared_ptr<Wait> toResume;
            UniqueFunction<void(Termination)> handler;
            std::deque<T> dropped;
            {
                std::lock_guard lock(mutex);
                finished = true;
                if (dropBuffer) {
                    dropped.swap(buffer);
                }
                // The first reason wins. Destroying the stream after finish() still drops the
                // leftover buffer, but the reason stays `finished` and the handler is not called
                // again.
                if (!terminated) {
                    terminated = true;
                    reason = why;
                    handler = std::move(onTermination);
                }
                toResume = std::move(waiter);
            }
            if (handler) {
                handler(why);
            }
            // The waiter's value was not set, so its next() returns empty.
            if (toResume) {
                toResume->arrive();
            }
        }

        void cancelWait(const std::shared_ptr<Wait>& wait) {
            bool wasWaiting;
            {
                std::lock_guard lock(mutex);
                // If a yield has already taken this wait, its element is on the way and the
                // cancellation leaves the stream alone. The lock ends before terminate() because
                // that locks the same mutex.
                wasWaiting = waiter == wait;
            }
            if (wasWaiting) {
                terminate(Termination::cancelled, true);
            }
        }
    };

public:
    class Continuation {
    public:
        Continuation() = default;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}

        YieldResult yield(T element) const {
            std::shared_ptr<Wait> toResume;
            YieldResult result = YieldResult::enqueued;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished) {
                    return YieldResult::terminated;
                }
                if (state_->waiter) {
                    // Moving the pointer out leaves the state without a waiter, so a second yield
                    // before the consumer resumes goes to the buffer.
                    toResume = std::move(state_->waiter);
                    toResume->value.emplace(std::move(element));
                } else {
                    auto& policy = state_->policy;
                    using Kind = typename BufferingPolicy::Kind;
                    if (policy.kind == Kind::unbounded) {
                        state_->buffer.push_back(std::move(element));
                    } else if (state_->buffer.size() < policy.limit) {
                        state_->buffer.push_back(std::move(element));
                    } else if (policy.kind == Kind::bufferingNewest && policy.limit > 0) {
                        // With a limit of 2 and 1, 2 buffered, yielding 3 leaves 2, 3 here, while
                        // bufferingOldest keeps 1, 2. Both report `dropped`, so that result does
                        // not say which element was lost. With a limit of 0, an element is kept
                        // only if a consumer is waiting.
                        state_->buffer.pop_front();
                        state_->buffer.push_back(std::move(element));
                        result = YieldResult::dropped;
                    } else {
                        result = YieldResult::dropped;
                    }
                }
            }
            if (toResume) {
                toResume->arrive();
            }
            return result;
        }

        // Ends the stream after the elements already buffered.
        void finish() const { state_->terminate(Termination::finished, false); }

        // Called once when the stream finishes or its consumer goes away or is cancelled; at once if it already
        // has.
        void setOnTermination(UniqueFunction<void(Termination)> handler) const {
            Termination reason;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->terminated) {
                    // Replaces a handler set earlier, which is then not called.
                    state_->onTermination = std::move(handler);
                    return;
                }
                reason = state_->reason;
            }
            // Runs on the caller's thread with the lock released.
            handler(reason);
        }

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<AsyncStream, Continuation> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto state = std::make_shared<State>(policy);
        return {AsyncStream(state), Continuation(state)};
    }

    // Calls `build` with the stream's continuation at once.
    template <class Build>
    explicit AsyncStream(Build build, BufferingPolicy policy = BufferingPolicy::unbounded())
        : state_(std::make_shared<State>(policy)) {
        build(Continuation(state_));
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            // Assigning over a live stream ends the old one as cancelled. Without the self check,
            // self-assignment would end the stream and lose its state.
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    // The consumer going away terminates the stream as cancelled.
    ~AsyncStream() { release(); }

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        // Always goes through await_suspend, since the cancellation check needs the promise's
        // context, even when an element is already buffered.
        bool await_ready() const noexcept { return false; }
        template <class Promise> bool await_suspend(std::coroutine_handle<Promise> handle) {
            auto& context = handle.promise().context;
            if (context->isCancelled()) {
                // Awaiting from a cancelled task ends the whole stream and discards its buffer.
                // Returning false resumes at once, and await_resume then finds nothing and returns
                // empty.
                state_->terminate(Termination::cancelled, true);
                return false;
            }
            auto wait = std::make_shared<Wait>();
            wait->context = context;
            wait->handle = handle;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->buffer.empty() || state_->finished) {
                    // wait_ stays null on this path, which tells await_resume to read the buffer.
                    return false;
                }
                // There is one slot, so a next() must complete before another is awaited. An
                // overlapping one would replace this wait and leave its coroutine suspended.
                state_->waiter = wait;
            }
            // wait_ and the handler id must be set before arrive(). After that call the coroutine
            // may already be running on another thread and this awaiter may be gone, so nothing
            // below touches it.
            wait_ = wait;
            wait->handler = context->addCancellationHandler([state = state_, wait] { state->cancelWait(wait); });
            wait->arrive();
            return true;
        }
        std::optional<T> await_resume() {
            // This next() suspended, so its result is in the wait: an element from yield, or empty
            // if the stream ended.
            if (wait_) {
                wait_->context->removeCancellationHandler(wait_->handler);
                return std::move(wait_->value);
            }
            std::lock_guard lock(state_->mutex);
            // Empty here means the stream has finished. Elements buffered before finish() are
            // handed out first, one per call.
            if (state_->buffer.empty()) {
                return std::nullopt;
            }
            std::optional<T> element(std::move(state_->buffer.front()));
            state_->buffer.pop_front();
            return element;
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<Wait> wait_;
    };

    // The next element, or empty once the stream has ended (or the awaiting task is cancelled).
    NextAwaiter next() { return NextAwaiter(state_); }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void release() {
        // Null after a move, so a moved-from stream ends nothing when destroyed.
        if (state_) {
            state_->terminate(Termination::cancelled, true);
            state_.reset();
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace Concurrency
