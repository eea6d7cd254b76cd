#pragma once

#include "CoreSupport/Logging/FileLogger.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace CoreSupport::Logger {

// The one serial logging queue: a thread of its own hands every line, in the order queued, to each registered
// output. A line is formatted for each output where it is logged, into one buffer per output that the thread
// takes whole, so the lines of a burst cost no memory of their own and leave in one write. Asynchronous callers
// return once their line is queued; synchronous ones once it and everything queued before it are written.

class LoggingCore {
public:
    static LoggingCore& shared();

    // Lines logged from now on go to the output too.
    void addOutput(std::shared_ptr<FileLogger> output);
    void log(const Items& items, std::string_view separator, const LogSite& site, Flag flag,
             Foundation::Date timestamp, bool asynchronous);
    // Returns once every line queued so far is written and each output has put its file on disk.
    void flush();

private:
    // An output's lines waiting for the thread: their text, each with its line break, and where each ends.
    struct Lines {
        std::shared_ptr<FileLogger> output;
        std::string text;
        std::vector<std::size_t> ends;
    };

    LoggingCore();
    // Counts what was just queued and lets the thread know; a synchronous caller then waits for it.
    void queued(std::unique_lock<std::mutex>& lock, bool wait);
    void run();
    static void write(Lines& lines, bool flush);

    std::mutex mutex_;
    std::condition_variable workQueued_;
    std::condition_variable workDone_;
    std::vector<Lines> queued_;
    bool flushQueued_ = false;
    // Set while the thread waits for work: only the first line after that wakes it.
    bool threadAsleep_ = false;
    std::uint64_t queuedCount_ = 0;
    std::uint64_t doneCount_ = 0;
    std::thread thread_;
};

} // namespace CoreSupport::Logger
