#pragma once

#include "Platform/Concurrency/UniqueFunction.hpp"

#include <string>
#include <string_view>

namespace Concurrency {

// Where jobs run. Every enqueued job counts as runtime activity until it has run.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void enqueue(Job job) = 0;
    virtual std::string_view name() const = 0;

    // True when the calling thread is running a job of this executor.
    bool isCurrent() const { return current() == this; }
    static Executor* current();

protected:
    // Runs one job as this executor's: marks it current for the duration and ends the job's activity.
    void runJob(Job& job);

    friend class ExecutorScope;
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
    void enqueue(Job job) override;
    std::string_view name() const override { return "com.deskloom.global"; }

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
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void enqueue(Job job) override;
    std::string_view name() const override { return label_; }

private:
    struct Queue;
    std::string label_;
    // Shared with the drain job in flight, so the executor may be destroyed while one is scheduled.
    std::shared_ptr<Queue> queue_;
};

} // namespace Concurrency
