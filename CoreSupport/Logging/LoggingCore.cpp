#include "CoreSupport/Logging/LoggingCore.hpp"

#include "Platform/Darwin/pthread.hpp"

#include <algorithm>
#include <utility>

namespace CoreSupport::Logger {

namespace {

// A buffer grown by a long burst is given back rather than kept for the rest of the process.
constexpr std::size_t keptCapacity = 1 << 20;

} // namespace

LoggingCore& LoggingCore::shared() {
    // Never destroyed: lines may still be logged while the process exits.
    static auto* core = new LoggingCore();
    return *core;
}

LoggingCore::LoggingCore() : thread_([this] { run(); }) {
}

void LoggingCore::addOutput(std::shared_ptr<FileLogger> output) {
    std::lock_guard lock(mutex_);
    queued_.push_back(Lines{std::move(output), {}, {}});
}

void LoggingCore::log(std::span<const std::string> items, std::string_view separator, const LogSite& site, Flag flag,
                      Foundation::Date timestamp, bool asynchronous) {
    std::unique_lock lock(mutex_);
    for (auto& lines : queued_) {
        auto start = lines.text.size();
        try {
            lines.output->formatter().appendLine(lines.text, flag, timestamp, site.file, site.function,
                                                 std::max(site.line, 0), items, separator);
            if (lines.text.back() != '\n') {
                lines.text += '\n';
            }
            lines.ends.push_back(lines.text.size());
        } catch (...) {
            lines.text.resize(start);
            throw;
        }
    }
    bool full = std::any_of(queued_.begin(), queued_.end(),
                            [](const Lines& lines) { return lines.text.size() >= gatherSize; });
    queued(lock, !asynchronous || full, !asynchronous);
}

void LoggingCore::flush() {
    std::unique_lock lock(mutex_);
    flushQueued_ = true;
    queued(lock, true, true);
}

void LoggingCore::queued(std::unique_lock<std::mutex>& lock, bool urgent, bool wait) {
    std::uint64_t ticket = ++queuedCount_;
    urgentQueued_ = urgentQueued_ || urgent;
    bool wake = threadAsleep_ || (urgent && threadGathering_);
    threadAsleep_ = false;
    if (wake) {
        threadGathering_ = false;
    }
    // The queue's own thread never waits for itself.
    if (wait && std::this_thread::get_id() != thread_.get_id()) {
        if (wake) {
            workQueued_.notify_one();
        }
        workDone_.wait(lock, [&] { return doneCount_ >= ticket; });
        return;
    }
    // Woken after the lock is let go, so the queue's thread does not wake only to wait for it.
    lock.unlock();
    if (wake) {
        workQueued_.notify_one();
    }
}

void LoggingCore::write(Lines& lines, bool flush) {
    // An output's failure stays inside it; the queue goes on.
    std::size_t start = 0;
    for (auto end : lines.ends) {
        try {
            lines.output->logLine(std::string_view(lines.text).substr(start, end - start));
        } catch (...) {
        }
        start = end;
    }
    try {
        lines.output->writePending();
        if (flush) {
            lines.output->flush();
        }
    } catch (...) {
    }
    lines.text.clear();
    lines.ends.clear();
    if (lines.text.capacity() > keptCapacity) {
        std::string().swap(lines.text);
        std::vector<std::size_t>().swap(lines.ends);
    }
}

void LoggingCore::run() {
    pthread_setname_np("logging");
    // The buffers the thread writes from; swapped with the queued ones, so both keep their memory.
    std::vector<Lines> batch;
    std::unique_lock lock(mutex_);
    while (true) {
        while (doneCount_ == queuedCount_) {
            threadAsleep_ = true;
            workQueued_.wait(lock);
        }
        threadAsleep_ = false;
        if (!urgentQueued_) {
            threadGathering_ = true;
            workQueued_.wait_for(lock, gatherTime, [&] { return urgentQueued_; });
            threadGathering_ = false;
        }
        urgentQueued_ = false;
        // Everything queued so far is written as one batch, one write per output, before anyone waiting on
        // it is let go.
        auto taken = queuedCount_;
        bool flush = std::exchange(flushQueued_, false);
        batch.resize(queued_.size());
        for (std::size_t i = 0; i < queued_.size(); ++i) {
            batch[i].output = queued_[i].output;
            std::swap(batch[i].text, queued_[i].text);
            std::swap(batch[i].ends, queued_[i].ends);
        }
        lock.unlock();
        for (auto& lines : batch) {
            write(lines, flush);
        }
        lock.lock();
        doneCount_ = taken;
        workDone_.notify_all();
    }
}

} // namespace CoreSupport::Logger
