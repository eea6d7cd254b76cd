#include "Platform/Concurrency/Executor.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace Concurrency {
namespace {
thread_local Executor* currentExecutor = nullptr;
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
    {
        ExecutorScope scope(this);
        BlockingScope::enterCountedWork();
        job.job_();
        job.job_ = nullptr; // the job's captures go before its activity ends
        BlockingScope::leaveCountedWork();
    }
    job.reset();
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
        runJob(job);
        lock.lock();
    }
}

// MARK: - Serial executor

struct SerialExecutor::Queue {
    std::mutex mutex;
    // Released jobs: the drainer's pool job holds the activity.
    std::deque<Job> jobs;
    bool scheduled = false;
    SerialExecutor* owner = nullptr;
};

namespace {
// Runs a batch of a serial queue's jobs on the pool, then hands the rest to a fresh pool job.
class SerialDrain {
public:
    template <class Q, class Run> static void schedule(std::shared_ptr<Q> queue, Run run) {
        GlobalExecutor::shared().enqueue([queue = std::move(queue), run]() mutable { run(queue); });
    }
};
} // namespace

SerialExecutor::SerialExecutor(std::string label) : label_(std::move(label)), queue_(std::make_shared<Queue>()) {
    queue_->owner = this;
}

SerialExecutor::~SerialExecutor() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->owner = nullptr;
        dropped.swap(queue_->jobs);
    }
    if (!dropped.empty()) {
        reportUnrunJobs("SerialExecutor '" + label_ + "'", static_cast<long>(dropped.size()));
        jobsDropped(static_cast<long>(dropped.size()));
    }
    for (auto& job : dropped) {
        job = nullptr;
    }
}

// A queued job holds no activity of its own: the drainer that will run it does (its pool job), so a job in a
// bounded wait releases all the activity that waits on it and virtual time can reach the wait's deadline.
void SerialExecutor::schedule(ScheduledJob job) {
    bool startDrain = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(job.release());
        if (!queue_->scheduled) {
            queue_->scheduled = true;
            startDrain = true;
        }
    }
    if (!startDrain) {
        return;
    }
    struct Drainer {
        static void drain(const std::shared_ptr<Queue>& queue) {
            for (int i = 0; i < serialBatch; ++i) {
                Job job;
                SerialExecutor* owner;
                {
                    std::lock_guard lock(queue->mutex);
                    if (queue->jobs.empty() || queue->owner == nullptr) {
                        queue->scheduled = false;
                        return;
                    }
                    job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                    owner = queue->owner;
                    // Counted as started while the owner is sure to exist.
                    owner->jobStarting();
                }
                owner->performReleasedJob(std::move(job));
            }
            SerialDrain::schedule(queue, [](const std::shared_ptr<Queue>& q) { drain(q); });
        }
    };
    SerialDrain::schedule(queue_, [](const std::shared_ptr<Queue>& q) { Drainer::drain(q); });
}

} // namespace Concurrency
