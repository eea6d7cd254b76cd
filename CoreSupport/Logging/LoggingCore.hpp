#pragma once

#include "CoreSupport/Logging/FileLogger.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace CoreSupport::Logger {

// The one serial logging queue: a thread of its own hands every line, in the order queued, to each registered
// output. A line is formatted for each output where it is logged, into one buffer per output that the thread
// takes whole, so the lines of a burst cost no memory of their own and leave in one write. Asynchronous
// callers return once their line is queued, synchronous ones once it and all before it are written.
//
// Woken by a line, the thread gathers what follows for a moment (`gatherTime`) before it writes, so a burst
// wakes it once, not once per line. A synchronous caller or a full buffer ends the gathering at once, so a
// warning, an error or a flush never waits for it. An idle queue sleeps without a timer.
class LoggingCore {
public:
    static LoggingCore& shared();

    static constexpr std::chrono::microseconds gatherTime{1000};
    // Queued text that ends the gathering: the outputs write this much at once anyway.
    static constexpr std::size_t gatherSize = 64 * 1024;

    // Lines logged from now on go to the output too.
    void addOutput(std::shared_ptr<FileLogger> output);
    void log(std::span<const std::string> items, std::string_view separator, const LogSite& site, Flag flag,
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
    // Counts what was just queued and lets the thread know, at once when `urgent`; a caller that waits
    // returns once it is written.
    void queued(std::unique_lock<std::mutex>& lock, bool urgent, bool wait);
    void run();
    static void write(Lines& lines, bool flush);

    std::mutex mutex_;
    std::condition_variable workQueued_;
    std::condition_variable workDone_;
    std::vector<Lines> queued_;
    bool flushQueued_ = false;
    // Set while the thread waits for work: only the first line after that wakes it.
    bool threadAsleep_ = false;
    // Set while the thread gathers lines.
    bool threadGathering_ = false;
    // Something waits for the next batch (a synchronous caller, a flush) or a buffer is full.
    bool urgentQueued_ = false;
    std::uint64_t queuedCount_ = 0;
    std::uint64_t doneCount_ = 0;
    std::thread thread_;
};

} // namespace CoreSupport::Logger
