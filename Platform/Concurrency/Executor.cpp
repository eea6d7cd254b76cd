#include "Platform/Concurrency/Executor.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Concurrency {
namespace {
thread_local Executor* currentExecutor = nullptr;
constexpr int maximumPoolThreads = 64;
constexpr int serialBatch = 16;
} // namespace

Executor* Executor::current() { return currentExecutor; }

ExecutorScope::ExecutorScope(Executor* executor) : previous_(currentExecutor) { currentExecutor = executor; }
ExecutorScope::~ExecutorScope() { currentExecutor = previous_; }

void Executor::runJob(Job& job) {
    {
        ExecutorScope scope(this);
        BlockingScope::enterCountedWork();
        job();
        job = nullptr; // the job's captures go before its activity ends
        BlockingScope::leaveCountedWork();
    }
    Runtime::endActivity();
}

// MARK: - Global pool

struct GlobalExecutor::State {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<Job> jobs;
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

void GlobalExecutor::enqueue(Job job) {
    Runtime::beginActivity();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.jobs.push_back(std::move(job));
    if (s.idle == 0 && s.threads < maximumPoolThreads) {
        ++s.threads;
        std::thread([this] { workerLoop(); }).detach();
    } else {
        s.available.notify_one();
    }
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
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        runJob(job);
        lock.lock();
    }
}

// MARK: - Serial executor

struct SerialExecutor::Queue {
    std::mutex mutex;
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
    for (auto& job : dropped) {
        job = nullptr;
    }
}

// A queued job holds no activity of its own: the drainer that will run it does (its pool job), so a job in a
// bounded wait releases all the activity that waits on it and virtual time can reach the wait's deadline.
void SerialExecutor::enqueue(Job job) {
    bool schedule = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        if (!queue_->scheduled) {
            queue_->scheduled = true;
            schedule = true;
        }
    }
    if (!schedule) {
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
                }
                Runtime::beginActivity();
                owner->runJob(job);
            }
            SerialDrain::schedule(queue, [](const std::shared_ptr<Queue>& q) { drain(q); });
        }
    };
    SerialDrain::schedule(queue_, [](const std::shared_ptr<Queue>& q) { Drainer::drain(q); });
}

} // namespace Concurrency
