#include "CoreSupport/Logging/FileLogger.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace CoreSupport::Logger {

FileLogger::FileLogger(std::shared_ptr<BudgetedLogFileManager> logFileManager,
                       std::shared_ptr<const LogFormatter> formatter)
    : logFileManager_(std::move(logFileManager)), formatter_(std::move(formatter)) {
}

bool FileLogger::openCurrentFile() {
    if (mayContinueNewestFile_) {
        mayContinueNewestFile_ = false;
        auto files = logFileManager_->sortedLogFileInfos();
        if (!files.empty() && !files.front().isArchived) {
            Foundation::FileDescriptor file(
                ::open(files.front().url.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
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
    if (!current_.isValid() && !openCurrentFile()) {
        return;
    }
    if (!Foundation::writeAll(current_.get(), *line)) {
        return;
    }
    currentSize_ += line->size();
    std::uint64_t rollSize = logFileManager_->maximumFileSize();
    if (rollSize > 0 && currentSize_ >= rollSize) {
        current_.reset();
        currentURL_.reset();
    }
}

void FileLogger::flush() {
    if (current_.isValid()) {
        ::fdatasync(current_.get());
    }
}

} // namespace CoreSupport::Logger
