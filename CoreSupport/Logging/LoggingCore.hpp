#pragma once

#include "CoreSupport/Logging/FileLogger.hpp"
#include "CoreSupport/Logging/LogMessage.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CoreSupport::Logger {

// The one serial logging queue: a thread of its own hands every message, in the order queued, to each
// registered output. Asynchronous callers return once their message is queued; synchronous ones once it and
// everything queued before it are written. What is queued while the thread works is written together.
class LoggingCore {
public:
    static LoggingCore& shared();

    void addOutput(std::shared_ptr<FileLogger> output);
    void log(LogMessage message, bool asynchronous);
    // Returns once every message queued so far is written and each output has put its file on disk.
    void flush();

private:
    LoggingCore();
    void enqueue(Concurrency::UniqueFunction<void()> job, bool wait);
    void run();

    std::mutex mutex_;
    std::condition_variable jobQueued_;
    std::condition_variable jobDone_;
    std::vector<Concurrency::UniqueFunction<void()>> jobs_;
    std::uint64_t queuedCount_ = 0;
    std::uint64_t doneCount_ = 0;
    // Touched on the queue's thread only.
    std::vector<std::shared_ptr<FileLogger>> outputs_;
    std::thread thread_;
};

} // namespace CoreSupport::Logger
