#pragma once

#include "CoreSupport/SourceLocation.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/RunLoop.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <concepts>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace CoreSupport {

// The textual description of a work item's identifier: text unchanged, a UUID in its canonical form.
template <class T> std::string describeIdentifier(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (requires { value.uuidString(); }) {
        return value.uuidString();
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    }
}

// A dedicated thread with its own run loop that runs work items one at a time, in queue order: at once, after
// a delay, or awaited by a caller that is suspended, not blocked. A newer request with the same composed
// identifier (identifier, call site's file and line) replaces the pending one.
class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
public:
    using Work = Concurrency::UniqueFunction<void()>;

    // Starts the thread and returns once its run loop is ready.
    static std::shared_ptr<WorkerThread> make(std::optional<std::string> name = std::nullopt);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    std::shared_ptr<Foundation::Thread> thread() const { return thread_; }
    std::shared_ptr<Foundation::RunLoop> runLoop() const;

    template <class Id>
    void enqueue(const Id& id, double delay, Work work, Work onCancel = nullptr,
                 std::source_location location = std::source_location::current()) {
        enqueueItem(composeID(describeIdentifier(id), location), std::move(work), std::move(onCancel), delay);
    }

    // Runs `work` on the worker and delivers its value or error; the caller is suspended meanwhile. Fails with
    // `CancellationError` when the item is dropped before it runs (replaced, cancelled, or the worker stopped).
    template <class Id, class F>
    Concurrency::Task<std::invoke_result_t<F&>> enqueueAndWaitThrowing(
        Id id, double delay, F work, std::source_location location = std::source_location::current());

    // The same for work that cannot fail; it still fails with `CancellationError`.
    template <class Id, class F>
    Concurrency::Task<std::invoke_result_t<F&>> enqueueAndWait(
        Id id, double delay, F work, std::source_location location = std::source_location::current()) {
        return enqueueAndWaitThrowing(std::move(id), delay, std::move(work), location);
    }

    void enqueueItem(const std::string& id, Work work, Work onCancel, double delay);
    // Drops the queued and delayed items of a composed identifier.
    void cancel(const std::string& id);
    void stop();
    // Once stopped, the worker runs no item it has not started.
    bool isStopped() const;

    static std::string composeID(const std::string& description, const std::source_location& location);

private:
    struct WorkItem {
        std::string id;
        Work work;
        Work onCancel;
    };
    struct DelayedTask {
        std::shared_ptr<Foundation::RunLoopTimer> timer;
        WorkItem task;
    };

    WorkerThread() = default;
    void threadMain(const std::string& name, const std::shared_ptr<Concurrency::ActivityToken>& starting);
    void installRunLoopSource();
    void drainQueue();
    void fireDelayedTask(const std::string& id);
    // Moves out the items of `id`, newest queued first, then the delayed one; collects their onCancel.
    void removeLocked(const std::string& id, std::vector<Work>& cancellations);
    void signalAndWake();

    std::shared_ptr<Foundation::Thread> thread_;
    std::shared_ptr<Foundation::RunLoop> runLoop_;
    mutable std::mutex lock_;
    std::deque<WorkItem> taskQueue_;
    std::map<std::string, DelayedTask> delayedTasks_;
    std::shared_ptr<Foundation::RunLoopSource> runLoopSource_;
    bool isStopped_ = false;
    std::shared_ptr<Foundation::DispatchGroup> readyGroup_;
};

template <class Id, class F>
Concurrency::Task<std::invoke_result_t<F&>> WorkerThread::enqueueAndWaitThrowing(Id id, double delay, F work,
                                                                               std::source_location location) {
    using R = std::invoke_result_t<F&>;
    auto composed = composeID(describeIdentifier(id), location);
    auto self = shared_from_this();
    auto queueAndWait = [self, composed, delay, work = std::move(work)]() mutable -> Concurrency::Task<R> {
        auto body = [&](Concurrency::CheckedContinuation<R> continuation) {
            // Already cancelled: queueing would let the worker start the item before it could be taken back.
            if (Concurrency::isCancelled()) {
                continuation.resume(std::make_exception_ptr(Concurrency::CancellationError()));
                return;
            }
            self->enqueueItem(
                composed,
                [continuation, work = std::move(work)]() mutable {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            work();
                            continuation.resume();
                        } else {
                            continuation.resume(work());
                        }
                    } catch (...) {
                        continuation.resume(std::current_exception());
                    }
                },
                [continuation] { continuation.resume(std::make_exception_ptr(Concurrency::CancellationError())); },
                delay);
            // A cancellation that came before the item was queued found nothing to cancel.
            if (Concurrency::isCancelled()) {
                self->cancel(composed);
            }
        };
        auto waiting = Concurrency::withCheckedThrowingContinuation<R>(
            std::move(body), "enqueueAndWaitThrowing(id:delay:file:line:work:)");
        if constexpr (std::is_void_v<R>) {
            co_await std::move(waiting);
        } else {
            co_return co_await std::move(waiting);
        }
    };
    auto onCancel = [self, composed] { self->cancel(composed); };
    auto operation = Concurrency::withTaskCancellationHandler(std::move(queueAndWait), std::move(onCancel));
    if constexpr (std::is_void_v<R>) {
        co_await std::move(operation);
    } else {
        co_return co_await std::move(operation);
    }
}

} // namespace CoreSupport
