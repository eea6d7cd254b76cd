#pragma once

#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "CoreSupport/Logging/LogFileInfo.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CoreSupport::Logger {

// Names, lists and prunes the log files of one folder, and keeps the folder within a storage policy.
//
// Log files are named "<bundle identifier> <UTC creation time>.log" (" 2", " 3" … before ".log" when the name
// is taken). Two limits follow from the policy: at most total / roll + 1 files, and a quota of total - roll
// bytes for the files a new file leaves behind, so the folder stays within the total while the current file
// grows.
class BudgetedLogFileManager {
public:
    BudgetedLogFileManager(Foundation::URL logsDirectory, StoragePolicy storagePolicy);
    BudgetedLogFileManager(const BudgetedLogFileManager&) = delete;
    BudgetedLogFileManager& operator=(const BudgetedLogFileManager&) = delete;

    const StoragePolicy& storagePolicy() const { return storagePolicy_; }
    const Foundation::URL& logsDirectory() const { return logsDirectory_; }
    std::uint64_t maximumNumberOfLogFiles() const { return maximumNumberOfLogFiles_; }
    std::uint64_t logFilesDiskQuota() const { return logFilesDiskQuota_; }
    // The size at which the current file is closed and archived; 0 rolls by size never.
    std::uint64_t maximumFileSize() const { return storagePolicy_.rollFileSizeBytes; }

    // The main bundle's identifier, else the process name.
    static const std::string& fileNamePrefix();
    static bool isLogFileName(std::string_view fileName);

    // Every log file of the folder, newest first (by creation date, else modification date).
    std::vector<LogFileInfo> sortedLogFileInfos() const;

    // Creates an empty log file named after `now` (creating the folder when it is missing), prunes the folder
    // and returns the new file open for appending. Throws `CocoaError`.
    std::pair<Foundation::URL, Foundation::FileDescriptor> createNewLogFile(Foundation::Date now);

    // After a new file: walking from the newest, the file at which the sizes add up to more than the quota
    // and every older one go, and no more than the maximum number of files stay. An unarchived file stays.
    void deleteOldLogFiles();

    // Deletes archived files, oldest first, until all files together fit the total budget; the current file
    // stays even when it alone exceeds it. Throws the `CocoaError` of a deletion that failed.
    void enforceBudget();

private:
    Foundation::URL logsDirectory_;
    StoragePolicy storagePolicy_;
    std::uint64_t maximumNumberOfLogFiles_;
    std::uint64_t logFilesDiskQuota_;
    // Serialises budget enforcements.
    std::mutex cleanupLock_;
};

} // namespace CoreSupport::Logger
