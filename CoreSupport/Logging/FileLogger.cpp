#include "CoreSupport/Logging/FileLogger.hpp"

#include "Platform/Darwin/fcntl.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace CoreSupport::Logger {

FileLogger::FileLogger(std::shared_ptr<BudgetedLogFileManager> logFileManager,
                       std::shared_ptr<const LogFormatter> formatter)
    : logFileManager_(std::move(logFileManager)), formatter_(std::move(formatter)) {
}

FileLogger::~FileLogger() {
    writePending();
}

bool FileLogger::openCurrentFile() {
    if (mayContinueNewestFile_) {
        mayContinueNewestFile_ = false;
        auto files = logFileManager_->sortedLogFileInfos();
        if (!files.empty() && !files.front().isArchived) {
            Foundation::FileDescriptor file(
                Foundation::openFile(files.front().url.path(), O_WRONLY | O_APPEND | O_CLOEXEC));
            if (file.isValid()) {
                current_ = std::move(file);
                currentURL_ = files.front().url;
                currentSize_ = files.front().fileSize;
                return true;
            }
        }
    }
    try {
        auto created = logFileManager_->createNewLogFile(Foundation::Date::now());
        currentURL_ = std::move(created.first);
        current_ = std::move(created.second);
        currentSize_ = 0;
        return true;
    } catch (const Foundation::CocoaError&) {
        return false;
    }
}

void FileLogger::logMessage(const LogMessage& message) {
    auto line = formatter_->format(message);
    if (!line) {
        return;
    }
    if (line->empty() || line->back() != '\n') {
        line->push_back('\n');
    }
    logLine(*line);
}

void FileLogger::logLine(std::string_view line) {
    // Pending lines beyond this are written at once, so a long burst holds little memory.
    constexpr std::size_t writeSize = 64 * 1024;
    if (!current_.isValid() && (openFailed_ || !openCurrentFile())) {
        // Tried once a batch: on a full or read-only disk every line would try again in vain.
        openFailed_ = true;
        return;
    }
    pending_ += line;
    currentSize_ += line.size();
    std::uint64_t rollSize = logFileManager_->maximumFileSize();
    if (rollSize > 0 && currentSize_ >= rollSize) {
        writePending();
        // A failed write leaves the file below the roll size, and open.
        if (currentSize_ >= rollSize) {
            current_.reset();
            currentURL_.reset();
        }
    } else if (pending_.size() >= writeSize) {
        writePending();
    }
}

void FileLogger::writePending() {
    openFailed_ = false;
    if (pending_.empty()) {
        return;
    }
    if (current_.isValid() && !Foundation::writeAll(current_.get(), currentURL_->path(), pending_)) {
        // The file keeps what it had: the next line is counted from there.
        currentSize_ -= pending_.size();
    }
    pending_.clear();
}

void FileLogger::flush() {
    writePending();
    // On the medium, not only handed to the drive; a file system that cannot do that gets the ordinary flush.
    if (current_.isValid() && Darwin::fcntl(current_.get(), F_FULLFSYNC) != 0) {
        ::fsync(current_.get());
    }
}

} // namespace CoreSupport::Logger
