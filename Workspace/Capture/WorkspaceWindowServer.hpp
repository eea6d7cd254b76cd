#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Reads of the window server, which can stall for a long time. A read runs its body on one serial queue for
// the whole process and gives up after 5 s on the continuous clock, counted from the call, so the time a body
// waits behind others counts too. The caller is suspended, never blocked. A cancelled caller always gets the
// cancellation error, never a value or the time-out; a value that comes after the read ended is dropped.
namespace Workspace::WorkspaceWindowServer {

inline constexpr const char* queueLabel = "app.vantrel.workspace.window-server";
inline constexpr Concurrency::Duration timeout = Concurrency::seconds(5);

// Made on first use, kept for the life of the process.
Foundation::DispatchQueue& queue();

namespace detail {

// The time-out: a POSIX ETIMEDOUT error.
std::exception_ptr timeoutError();
// Whether the error is a POSIX ETIMEDOUT error (the time-out, or a body's own).
bool isTimeout(const std::exception_ptr& error);
void logTimeout(const char* operation);

// Between the queue (or the timer) and the waiting caller: the first outcome closes it, later ones are
// dropped.
template <class T> class ReadChannel {
public:
    // A value, an error, or neither (the caller was cancelled).
    void close(std::optional<T> value, std::exception_ptr error) {
        std::optional<Concurrency::CheckedContinuation<void>> waiter;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            closed_ = true;
            value_ = std::move(value);
            error_ = std::move(error);
            waiter = std::move(waiter_);
        }
        if (waiter) {
            waiter->resume();
        }
    }

    void wait(Concurrency::CheckedContinuation<void> continuation) {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                waiter_ = std::move(continuation);
                return;
            }
        }
        continuation.resume();
    }

    // After the wait.
    std::optional<T>& value() { return value_; }
    const std::exception_ptr& error() const { return error_; }

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::optional<Concurrency::CheckedContinuation<void>> waiter_;
};

// A body on the queue and its timer, both let go once the read ends, whether or not it was awaited.
template <class T> class QueuedRead {
public:
    template <class F> explicit QueuedRead(F body) : channel_(std::make_shared<ReadChannel<T>>()) {
        item_ = std::make_shared<Foundation::DispatchWorkItem>([channel = channel_, body = std::move(body)]() mutable {
            try {
                channel->close(body(), nullptr);
            } catch (...) {
                channel->close(std::nullopt, std::current_exception());
            }
        });
        // Started before the body is queued, so the 5 s include any wait behind other bodies.
        timer_ = Concurrency::Runtime::scheduleTimer(Concurrency::ContinuousClock::now() + timeout,
                                                     [channel = channel_] {
                                                         channel->close(std::nullopt, detail::timeoutError());
                                                     });
        queue().async(item_);
    }
    QueuedRead(QueuedRead&& other) noexcept
        : channel_(std::move(other.channel_)), item_(std::move(other.item_)), timer_(other.timer_) {}
    QueuedRead(const QueuedRead&) = delete;
    QueuedRead& operator=(const QueuedRead&) = delete;
    QueuedRead& operator=(QueuedRead&&) = delete;
    ~QueuedRead() { end(); }

    const std::shared_ptr<ReadChannel<T>>& sharedChannel() const { return channel_; }
    // A body not yet started no longer runs, and the timer no longer fires.
    void end() {
        if (item_) {
            item_->cancel();
            Concurrency::Runtime::cancelTimer(timer_);
            item_.reset();
        }
    }

private:
    std::shared_ptr<ReadChannel<T>> channel_;
    std::shared_ptr<Foundation::DispatchWorkItem> item_;
    Concurrency::Runtime::TimerID timer_ = 0;
};

template <class T> Concurrency::Task<T> outcomeOf(const char* operation, QueuedRead<T> queued) {
    auto channel = queued.sharedChannel();
    // Awaited only as named values: this compiler destroys some temporaries of an awaited expression twice.
    auto waitForOutcome = [channel]() -> Concurrency::Task<void> {
        auto waiting = Concurrency::withCheckedContinuation<void>(
            [channel](Concurrency::CheckedContinuation<void> continuation) {
                channel->wait(std::move(continuation));
            },
            "WorkspaceWindowServer.read");
        co_await std::move(waiting);
    };
    auto onCancel = [channel] { channel->close(std::nullopt, nullptr); };
    auto outcome = Concurrency::withTaskCancellationHandler(std::move(waitForOutcome), std::move(onCancel));
    co_await std::move(outcome);

    bool cancelled = Concurrency::isCancelled();
    queued.end();
    if (channel->value()) {
        if (cancelled) {
            throw Concurrency::CancellationError();
        }
        co_return std::move(*channel->value());
    }
    if (!channel->error() || cancelled) {
        throw Concurrency::CancellationError();
    }
    if (isTimeout(channel->error())) {
        logTimeout(operation);
    }
    std::rethrow_exception(channel->error());
}

} // namespace detail

// Destroys `value` on the queue's thread, without waiting: for what a read made there. The allocator takes a freed
// block back into the arena of the thread that made it, and a large free makes it first merge every small block
// freed there (a window list leaves thousands), which a caller on another thread would wait out.
template <class T> void drop(T value) {
    queue().async([dropped = std::move(value)] {});
}

// `read`, with the body queued at once, so reads that do not depend on each other overlap; the task may be
// awaited later. Dropped unawaited, the body no longer runs if it has not started.
template <class F> Concurrency::Task<std::invoke_result_t<F&>> readNow(const char* operation, F body) {
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<T>, "a window-server read gives a value");
    Concurrency::checkCancellation();
    return detail::outcomeOf(operation, detail::QueuedRead<T>(std::move(body)));
}

// Runs `body` on the window-server queue and gives its value. Throws the body's own error unchanged, the
// time-out error (with a warning naming `operation`), or the cancellation error. The body is queued when the
// task is first awaited.
template <class F> Concurrency::Task<std::invoke_result_t<F&>> read(const char* operation, F body) {
    auto waiting = readNow(operation, std::move(body));
    co_return co_await std::move(waiting);
}

} // namespace Workspace::WorkspaceWindowServer
