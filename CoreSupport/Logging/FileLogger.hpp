#pragma once

#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/LogFormatter.hpp"
#include "CoreSupport/Logging/LogMessage.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CoreSupport::Logger {

// Appends formatted lines to the current log file of a manager's folder. The first write of a process
// continues the newest file when it is still open for writing; a file that reaches the roll size is closed
// and the next write begins a new one. Lines are gathered and written together (`writePending`), so a burst
// costs one system call, not one per line. Used from the logging queue only, but for its formatter.
class FileLogger {
public:
    FileLogger(std::shared_ptr<BudgetedLogFileManager> logFileManager,
               std::shared_ptr<const LogFormatter> formatter);
    // Writes what is pending.
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // Adds the line to the pending ones; they are written once they fill a buffer, the file rolls, or at
    // `writePending`. A file that cannot be opened or written (a full or read-only disk) loses its lines; nothing is
    // reported. A file that could not be opened is tried again after the next `writePending`.
    void logMessage(const LogMessage& message);
    // The same for a line formatted already, its line break included.
    void logLine(std::string_view line);
    // Writes the pending lines to the current file in one write.
    void writePending();
    // Writes the pending lines and puts the current file on disk.
    void flush();

    const std::shared_ptr<BudgetedLogFileManager>& logFileManager() const { return logFileManager_; }
    const LogFormatter& formatter() const { return *formatter_; }
    // The file the next line goes to, when one is open.
    std::optional<Foundation::URL> currentLogFileURL() const { return currentURL_; }

private:
    bool openCurrentFile();

    std::shared_ptr<BudgetedLogFileManager> logFileManager_;
    std::shared_ptr<const LogFormatter> formatter_;
    Foundation::FileDescriptor current_;
    std::optional<Foundation::URL> currentURL_;
    // Counts the pending lines too.
    std::uint64_t currentSize_ = 0;
    std::string pending_;
    bool mayContinueNewestFile_ = true;
    // Opening failed since the last `writePending`.
    bool openFailed_ = false;
};

} // namespace CoreSupport::Logger
