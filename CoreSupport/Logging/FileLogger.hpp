#pragma once

#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/LogFormatter.hpp"
#include "CoreSupport/Logging/LogMessage.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace CoreSupport::Logger {

// Appends formatted lines to the current log file of a manager's folder. The first write of a process
// continues the newest file when it is still open for writing; a file that reaches the roll size is closed
// and the next write begins a new one. Used from the logging queue only.
class FileLogger {
public:
    FileLogger(std::shared_ptr<BudgetedLogFileManager> logFileManager,
               std::shared_ptr<const LogFormatter> formatter);
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // A file that cannot be opened or written loses the line; nothing is reported.
    void logMessage(const LogMessage& message);
    // Puts what was written to the current file on disk.
    void flush();

    const std::shared_ptr<BudgetedLogFileManager>& logFileManager() const { return logFileManager_; }
    // The file the next line goes to, when one is open.
    std::optional<Foundation::URL> currentLogFileURL() const { return currentURL_; }

private:
    bool openCurrentFile();

    std::shared_ptr<BudgetedLogFileManager> logFileManager_;
    std::shared_ptr<const LogFormatter> formatter_;
    Foundation::FileDescriptor current_;
    std::optional<Foundation::URL> currentURL_;
    std::uint64_t currentSize_ = 0;
    bool mayContinueNewestFile_ = true;
};

} // namespace CoreSupport::Logger
