#include "Platform/Concurrency/Executor.hpp"

#include "Platform/Concurrency/EndActivityInPassing.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace Concurrency {
namespace {
thread_local Executor* currentExecutor = nullptr;
// Set by a loop between its jobs for the job it is about to run: the end of that job's activity fires the timers
// then due (see `detail::endActivityFiringDue`). Taken by the job's own run, so jobs run inside it end as usual.
thread_local bool nextJobEndFiresDue = false;
constexpr int maximumPoolThreads = 64;
constexpr int serialBatch = 16;

struct LiveExecutors {
    std::mutex mutex;
    std::unordered_set<const Executor*> executors;
};
LiveExecutors& liveExecutors() {
    static auto* live = new LiveExecutors(); // never destroyed: executors may outlive main
    return *live;
}

void reportUnrunJobs(std::string_view executor, long count) {
    Runtime::reportAbandonedWork(std::string(executor) + " went away with " + std::to_string(count) +
                                 " job(s) that never ran; the tasks waiting for them can never continue");
}
} // namespace

// MARK: - Jobs

void detail::fireDueAfterNextJob() noexcept { nextJobEndFiresDue = true; }

ScheduledJob::ScheduledJob(Job job) : job_(std::move(job)), counted_(true) { Runtime::beginActivity(); }

ScheduledJob::ScheduledJob(ScheduledJob&& other) noexcept
    : job_(std::move(other.job_)), counted_(std::exchange(other.counted_, false)) {}

ScheduledJob& ScheduledJob::operator=(ScheduledJob&& other) noexcept {
    if (this != &other) {
        reset();
        job_ = std::move(other.job_);
        counted_ = std::exchange(other.counted_, false);
    }
    return *this;
}

ScheduledJob::~ScheduledJob() { reset(); }

void ScheduledJob::reset() noexcept {
    job_ = nullptr;
    if (std::exchange(counted_, false)) {
        Runtime::endActivity();
    }
}

Job ScheduledJob::release() noexcept {
    Job job = std::move(job_);
    reset();
    return job;
}

// MARK: - Executors

Executor::Executor() {
    auto& live = liveExecutors();
    std::lock_guard lock(live.mutex);
    live.executors.insert(this);
}

Executor::~Executor() {
    {
        auto& live = liveExecutors();
        std::lock_guard lock(live.mutex);
        live.executors.erase(this);
    }
    if (auto unrun = pending_.load(std::memory_order_acquire); unrun > 0) {
        reportUnrunJobs("An executor", unrun);
    }
}

bool Executor::isAlive(const Executor* executor) {
    auto& live = liveExecutors();
    std::lock_guard lock(live.mutex);
    return live.executors.contains(executor);
}

Executor* Executor::current() { return currentExecutor; }

ExecutorScope::ExecutorScope(Executor* executor) : previous_(currentExecutor) { currentExecutor = executor; }
ExecutorScope::~ExecutorScope() { currentExecutor = previous_; }

void Executor::enqueue(Job job) {
    pending_.fetch_add(1, std::memory_order_acq_rel);
    schedule(ScheduledJob(std::move(job)));
}

void Executor::runJob(ScheduledJob& job) {
    jobStarting();
    performJob(job);
}

// Nothing here reads the executor: a job may end its own executor.
void Executor::performJob(ScheduledJob& job) {
    bool firesDue = std::exchange(nextJobEndFiresDue, false);
    {
        ExecutorScope scope(this);
        BlockingScope::enterCountedWork();
        job.job_();
        job.job_ = nullptr; // the job's captures go before its activity ends
        BlockingScope::leaveCountedWork();
    }
    if (firesDue && std::exchange(job.counted_, false)) {
        detail::endActivityFiringDue();
        return;
    }
    job.reset();
}

void Executor::runHere(Job job) {
    pending_.fetch_add(1, std::memory_order_acq_rel);
    ScheduledJob counted(std::move(job));
    runJob(counted);
}

void Executor::performReleasedJob(Job job) {
    ScheduledJob counted(std::move(job));
    performJob(counted);
}

// MARK: - Global pool

struct GlobalExecutor::State {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<ScheduledJob> jobs;
    int threads = 0;
    int idle = 0;
};

GlobalExecutor& GlobalExecutor::shared() {
    static GlobalExecutor* executor = new GlobalExecutor(); // never destroyed: its threads outlive main
    return *executor;
}

GlobalExecutor::State& GlobalExecutor::state() {
    static State* s = new State();
    return *s;
}

void GlobalExecutor::schedule(ScheduledJob job) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.jobs.push_back(std::move(job));
        if (s.idle == 0) {
            if (s.threads < maximumPoolThreads) {
                ++s.threads;
                std::thread([this] { workerLoop(); }).detach();
            }
            // Every worker is busy and finds the job when it looks again.
            return;
        }
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    s.available.notify_one();
}

void GlobalExecutor::workerLoop() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    while (true) {
        if (s.jobs.empty()) {
            ++s.idle;
            s.available.wait(lock, [&] { return !s.jobs.empty(); });
            --s.idle;
        }
        ScheduledJob job = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        detail::fireDueAfterNextJob();
        runJob(job);
        lock.lock();
    }
}

// MARK: - Serial executor

struct SerialExecutor::Queue {
    struct Entry {
        Job job;
        // Queued by `enqueueShort`: a thread that runs the queue in passing may run it too.
        bool isShort = false;
    };
    std::mutex mutex;
    // Released jobs: the drainer's pool job holds the activity.
    std::deque<Entry> jobs;
    bool scheduled = false;
    SerialExecutor* owner = nullptr;
};

SerialExecutor::SerialExecutor(std::string label) : label_(std::move(label)), queue_(std::make_shared<Queue>()) {
    queue_->owner = this;
}

SerialExecutor::~SerialExecutor() {
    std::deque<Queue::Entry> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->owner = nullptr;
        dropped.swap(queue_->jobs);
    }
    if (!dropped.empty()) {
        reportUnrunJobs("SerialExecutor '" + label_ + "'", static_cast<long>(dropped.size()));
        jobsDropped(static_cast<long>(dropped.size()));
    }
    for (auto& entry : dropped) {
        entry.job = nullptr;
    }
}

// A queued job holds no activity of its own: the drainer that will run it does (its pool job), so a job in a
// bounded wait releases all the activity that waits on it and virtual time can reach the wait's deadline.
void SerialExecutor::schedule(ScheduledJob job) {
    bool startDrain = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back({job.release(), false});
        if (!queue_->scheduled) {
            queue_->scheduled = true;
            startDrain = true;
        }
    }
    if (startDrain) {
        SerialExecutor::startDrain(queue_);
    }
}

// Runs the queue's jobs in order, up to `limit` of them (and, with `shortOnly`, only while the next is short);
// false when the queue ran dry and is no longer scheduled, true when jobs remain for a drain.
bool SerialExecutor::runQueued(const std::shared_ptr<Queue>& queue, int limit, bool shortOnly) {
    for (int i = 0;; ++i) {
        Job job;
        SerialExecutor* owner;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->jobs.empty() || queue->owner == nullptr) {
                queue->scheduled = false;
                return false;
            }
            if (i >= limit || (shortOnly && !queue->jobs.front().isShort)) {
                return true;
            }
            job = std::move(queue->jobs.front().job);
            queue->jobs.pop_front();
            owner = queue->owner;
            // Counted as started while the owner is sure to exist.
            owner->jobStarting();
        }
        owner->performReleasedJob(std::move(job));
    }
}

void SerialExecutor::startDrain(const std::shared_ptr<Queue>& queue) {
    GlobalExecutor::shared().enqueue([queue] {
        if (runQueued(queue, serialBatch, false)) {
            startDrain(queue);
        }
    });
}

void SerialExecutor::enqueueShort(Job job) {
    // Held here: a job may end this executor.
    auto queue = queue_;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->scheduled) {
            // Counted as the queue's other jobs are: without activity, which whoever drains them holds.
            jobQueued();
            queue->jobs.push_back({std::move(job), true});
            return;
        }
        // Claimed as a drain would claim it, so nothing else of the queue starts meanwhile.
        queue->scheduled = true;
    }
    // Jobs enqueued meanwhile hold no activity of their own (see `schedule`): this holds it for them until
    // they have run here or their drain is on the pool.
    ActivityToken held;
    runHere(std::move(job));
    if (runQueued(queue, serialBatch - 1, true)) {
        startDrain(queue);
    }
}

} // namespace Concurrency
