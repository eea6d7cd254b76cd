#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Workspace {
// Capture asks Accessibility with a short time-out, so one application that does not answer costs little.
inline constexpr float captureMessagingTimeout = 0.5f;
} // namespace Workspace

// Steps the live-window capture and the window operator share.
//
// Every awaited operation here and in the capture is first held in a named value and then awaited: this
// compiler destroys some temporaries of an awaited expression (a lambda with captures, say) twice.
namespace Workspace::CaptureSupport {

// One job on the worker thread of the process's application; its value or error comes back.
template <class F>
Concurrency::Task<std::invoke_result_t<F&>>
onWorkerThrowing(std::int32_t pid, F work, std::source_location location = std::source_location::current()) {
    auto worker = WindowTools::WorkerThreadManager::shared()->worker(pid);
    auto job = worker->enqueueAndWaitThrowing(Foundation::UUID(), 0, std::move(work), location);
    co_return co_await std::move(job);
}

// The same where a failed job (a stopped worker, a dropped item) only means no answer.
template <class F>
Concurrency::Task<std::optional<std::invoke_result_t<F&>>> onWorker(std::int32_t pid, F work) {
    auto worker = WindowTools::WorkerThreadManager::shared()->worker(pid);
    try {
        auto job = worker->enqueueAndWait(Foundation::UUID(), 0, std::move(work));
        co_return co_await std::move(job);
    } catch (...) {
        co_return std::nullopt;
    }
}

namespace detail {

// Unique, so no queued job replaces another.
std::string nextJobID();

// The answers of several jobs, handed over once the last has come: the waiting caller resumes once.
template <class R> class Gathering {
public:
    explicit Gathering(std::size_t count) : pending_(count), answers_(count) {}

    void wait(Concurrency::CheckedContinuation<void> continuation) {
        {
            std::lock_guard lock(mutex_);
            if (pending_ > 0) {
                waiter_ = std::move(continuation);
                return;
            }
        }
        continuation.resume();
    }

    void arrive(std::size_t index, std::optional<R> answer) {
        std::optional<Concurrency::CheckedContinuation<void>> waiter;
        {
            std::lock_guard lock(mutex_);
            answers_[index] = std::move(answer);
            if (--pending_ == 0) {
                waiter = std::move(waiter_);
            }
        }
        if (waiter) {
            waiter->resume();
        }
    }

    // After the wait.
    std::vector<std::optional<R>> take() { return std::move(answers_); }

private:
    std::mutex mutex_;
    std::size_t pending_;
    std::vector<std::optional<R>> answers_;
    std::optional<Concurrency::CheckedContinuation<void>> waiter_;
};

} // namespace detail

// One job for a worker thread. It is given the caller's task, so that a long job can stop early once the
// caller is cancelled.
template <class R> struct WorkerJob {
    std::shared_ptr<CoreSupport::WorkerThread> worker;
    Concurrency::UniqueFunction<R(const Concurrency::TaskContext&)> work;
};

// Every job on its worker thread at once; the caller is suspended until each has answered and then resumes
// once, not once per job. A job dropped before it runs (the caller cancelled, the worker stopped) or failing
// answers nothing.
template <class R>
Concurrency::Task<std::vector<std::optional<R>>> onWorkers(std::vector<WorkerJob<R>> jobs) {
    if (jobs.empty()) {
        co_return std::vector<std::optional<R>>{};
    }
    auto task = co_await Concurrency::currentTaskContext();
    auto gathering = std::make_shared<detail::Gathering<R>>(jobs.size());
    // Where each job goes, fixed before any is queued: a cancellation may take them back from any thread.
    using Target = std::pair<std::shared_ptr<CoreSupport::WorkerThread>, std::string>;
    auto targets = std::make_shared<std::vector<Target>>();
    for (const auto& job : jobs) {
        targets->emplace_back(job.worker, detail::nextJobID());
    }
    auto queueAndWait = [&jobs, gathering, task, targets]() -> Concurrency::Task<void> {
        auto body = [&](Concurrency::CheckedContinuation<void> continuation) {
            gathering->wait(std::move(continuation));
            for (std::size_t index = 0; index < jobs.size(); ++index) {
                // Already cancelled: a queued job could start before it was taken back.
                if (task->isCancelled()) {
                    gathering->arrive(index, std::nullopt);
                    continue;
                }
                const auto& [worker, id] = (*targets)[index];
                worker->enqueueItem(
                    id,
                    [gathering, task, index, work = std::move(jobs[index].work)]() mutable {
                        std::optional<R> answer;
                        try {
                            answer.emplace(work(*task));
                        } catch (...) {
                            answer.reset();
                        }
                        gathering->arrive(index, std::move(answer));
                    },
                    [gathering, index] { gathering->arrive(index, std::nullopt); }, 0);
            }
            // A cancellation that came while queueing found nothing to take back.
            if (task->isCancelled()) {
                for (const auto& [worker, id] : *targets) {
                    worker->cancel(id);
                }
            }
        };
        auto waiting = Concurrency::withCheckedContinuation<void>(std::move(body), "onWorkers");
        co_await std::move(waiting);
    };
    auto takeBack = [targets] {
        for (const auto& [worker, id] : *targets) {
            worker->cancel(id);
        }
    };
    auto gathered = Concurrency::withTaskCancellationHandler(std::move(queueAndWait), std::move(takeBack));
    co_await std::move(gathered);
    co_return gathering->take();
}

inline WorkspaceRestoreError windowIDNotFound(CGWindowID windowID) {
    return WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{windowID, ""});
}

// The identity check as the timed read "verify window identity": nothing when the window or its process
// launch is gone; the read's time-out and cancellation are thrown.
Concurrency::Task<std::optional<WindowTools::CGWindowInfo>> verifyWindowIdentity(WindowIdentity identity);
// The same, throwing `windowIDNotFound` when the identity no longer holds.
Concurrency::Task<WindowTools::CGWindowInfo> requireWindowIdentity(WindowIdentity identity);

} // namespace Workspace::CaptureSupport
