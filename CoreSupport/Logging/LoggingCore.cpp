#include "CoreSupport/Logging/LoggingCore.hpp"

#include <pthread.h>

namespace CoreSupport::Logger {

LoggingCore& LoggingCore::shared() {
    // Never destroyed: lines may still be logged while the process exits.
    static auto* core = new LoggingCore();
    return *core;
}

LoggingCore::LoggingCore() : thread_([this] { run(); }) {
}

void LoggingCore::addOutput(std::shared_ptr<FileLogger> output) {
    enqueue([this, output = std::move(output)]() mutable { outputs_.push_back(std::move(output)); }, false);
}

void LoggingCore::log(LogMessage message, bool asynchronous) {
    enqueue(
        [this, message = std::move(message)] {
            for (const auto& output : outputs_) {
                output->logMessage(message);
            }
        },
        !asynchronous);
}

void LoggingCore::flush() {
    enqueue(
        [this] {
            for (const auto& output : outputs_) {
                output->flush();
            }
        },
        true);
}

void LoggingCore::enqueue(Concurrency::UniqueFunction<void()> job, bool wait) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    std::uint64_t ticket = ++queuedCount_;
    // The queue's own thread never waits for itself.
    if (wait && std::this_thread::get_id() != thread_.get_id()) {
        jobQueued_.notify_one();
        jobDone_.wait(lock, [&] { return doneCount_ >= ticket; });
        return;
    }
    // Woken after the lock is let go, so the queue's thread does not wake only to wait for it.
    lock.unlock();
    jobQueued_.notify_one();
}

void LoggingCore::run() {
    pthread_setname_np(pthread_self(), "logging");
    std::vector<Concurrency::UniqueFunction<void()>> batch;
    std::unique_lock lock(mutex_);
    while (true) {
        jobQueued_.wait(lock, [&] { return !jobs_.empty(); });
        // Everything queued so far runs as one batch whose lines leave in one write per output, before anyone
        // waiting on them is let go.
        std::swap(batch, jobs_);
        lock.unlock();
        for (auto& job : batch) {
            try {
                job();
            } catch (...) {
                // An output's failure stays inside it; the queue goes on.
            }
        }
        auto count = batch.size();
        batch.clear();
        for (const auto& output : outputs_) {
            output->writePending();
        }
        lock.lock();
        doneCount_ += count;
        jobDone_.notify_all();
    }
}

} // namespace CoreSupport::Logger
