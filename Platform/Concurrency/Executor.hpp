#pragma once

#include "Platform/Concurrency/UniqueFunction.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace Concurrency {

// A job handed to an executor. It holds one unit of runtime activity from the moment it is enqueued until it
// has run or is dropped, whichever executor holds it, so no executor can leave the runtime's count of work in
// flight unbalanced.
class ScheduledJob {
public:
    ScheduledJob() = default;
    ScheduledJob(ScheduledJob&& other) noexcept;
    ScheduledJob& operator=(ScheduledJob&& other) noexcept;
    ScheduledJob(const ScheduledJob&) = delete;
    ScheduledJob& operator=(const ScheduledJob&) = delete;
    // A job dropped without running goes first, then its activity.
    ~ScheduledJob();

    explicit operator bool() const noexcept { return static_cast<bool>(job_); }

    // Takes the job out and ends its activity, for a queue whose jobs are counted by whoever drains it.
    Job release() noexcept;

private:
    explicit ScheduledJob(Job job);
    void reset() noexcept;

    Job job_;
    bool counted_ = false;

    friend class Executor;
};

// Where jobs run. Every enqueued job counts as runtime activity until it has run or is dropped.
class Executor {
public:
    Executor();
    // Reports jobs that were handed over but never ran: the tasks waiting for them can never continue.
    virtual ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void enqueue(Job job);
    virtual std::string_view name() const = 0;

    // True when the calling thread is running a job of this executor.
    bool isCurrent() const { return current() == this; }
    static Executor* current();

    // Whether `executor` is an executor that still exists (test runtimes ask before they resume its tasks).
    static bool isAlive(const Executor* executor);

protected:
    // How this executor queues a job; it must run it through `runJob` (or drop it).
    virtual void schedule(ScheduledJob job) = 0;
    // Runs one job as this executor's: marks it current for the duration and ends the job's activity.
    void runJob(ScheduledJob& job);
    // The two halves of `runJob`, for a queue that takes a job out under its own lock: the job counts as
    // started, then runs. A job that its queue held without activity of its own (see `ScheduledJob::release`)
    // is counted again while it runs.
    void jobStarting() noexcept { pending_.fetch_sub(1, std::memory_order_acq_rel); }
    // A job queued without activity of its own, for a queue whose jobs are counted by whoever drains them.
    void jobQueued() noexcept { pending_.fetch_add(1, std::memory_order_acq_rel); }
    void performJob(ScheduledJob& job);
    void performReleasedJob(Job job);
    // Jobs that were dropped without running and are already reported.
    void jobsDropped(long count) noexcept { pending_.fetch_sub(count, std::memory_order_acq_rel); }
    // Runs `job` at once on the calling thread as this executor's, counted as if it had been enqueued.
    void runHere(Job job);

    friend class ExecutorScope;

private:
    std::atomic<long> pending_{0};
};

// Marks an executor as the current one on this thread for a scope.
class ExecutorScope {
public:
    explicit ExecutorScope(Executor* executor);
    ~ExecutorScope();
    ExecutorScope(const ExecutorScope&) = delete;
    ExecutorScope& operator=(const ExecutorScope&) = delete;

private:
    Executor* previous_;
};

// The global concurrent pool for work that is not isolated to an actor. It grows a thread when every thread
// is busy, so blocking work cannot starve it.
class GlobalExecutor final : public Executor {
public:
    static GlobalExecutor& shared();
    std::string_view name() const override { return "com.deskloom.global"; }

protected:
    void schedule(ScheduledJob job) override;

private:
    GlobalExecutor() = default;
    struct State;
    State& state();
    void workerLoop();
};

// An actor's executor: runs its jobs one at a time, in order, on the global pool.
class SerialExecutor final : public Executor {
public:
    explicit SerialExecutor(std::string label);
    ~SerialExecutor() override;

    std::string_view name() const override { return label_; }

    // For short jobs that never block: runs `job` at once on the calling thread, as this executor's, when none
    // of its jobs is queued or running, and then the short jobs queued meanwhile (a bounded batch); otherwise
    // queues it. Saves waking a pool thread; the caller must hold no lock the jobs may take.
    void enqueueShort(Job job);

protected:
    void schedule(ScheduledJob job) override;

private:
    struct Queue;
    static bool runQueued(const std::shared_ptr<Queue>& queue, int limit, bool shortOnly);
    // Runs the queue's jobs in batches on the pool.
    static void startDrain(const std::shared_ptr<Queue>& queue);
    std::string label_;
    // Shared with the drain job in flight, so the executor may be destroyed while one is scheduled.
    std::shared_ptr<Queue> queue_;
};

} // namespace Concurrency
