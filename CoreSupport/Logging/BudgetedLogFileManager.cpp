#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/DateFormatter.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace CoreSupport::Logger {
namespace {

constexpr std::string_view logExtension = ".log";

std::optional<LogFileInfo> describeLogFile(const Foundation::URL& url) {
    Foundation::FileAttributes attributes;
    try {
        attributes = Foundation::FileManager::defaultManager().attributesOfItem(url);
    } catch (const Foundation::CocoaError&) {
        return std::nullopt;
    }
    if (attributes.type != Foundation::FileAttributes::Type::regular) {
        return std::nullopt;
    }
    return LogFileInfo{url, url.lastPathComponent(), attributes.creationDate, attributes.modificationDate,
                       attributes.size, false};
}

// A log file's name without ".log" and the number of a taken name (1 when it has none): "a 2.log" is ("a",
// 2).
std::pair<std::string_view, unsigned long> nameOrder(std::string_view fileName) {
    std::string_view stem = fileName.substr(0, fileName.size() - logExtension.size());
    auto space = stem.rfind(' ');
    if (space == std::string_view::npos || space + 1 == stem.size()) {
        return {stem, 1};
    }
    unsigned long number = 0;
    for (char c : stem.substr(space + 1)) {
        if (c < '0' || c > '9') {
            return {stem, 1};
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return {stem.substr(0, space), number};
}

// Oldest first. Birth times are as coarse as the kernel's clock tick, so files made within one tick are told
// apart by their names, which carry the creation time and the " 2", " 3" … of a taken name.
bool isOlder(const LogFileInfo& a, const LogFileInfo& b) {
    auto date = [](const LogFileInfo& file) {
        return file.creationDate.value_or(file.modificationDate.value_or(Foundation::Date::distantPast()));
    };
    if (date(a) != date(b)) {
        return date(a) < date(b);
    }
    return nameOrder(a.fileName) < nameOrder(b.fileName);
}

const Foundation::DateFormatter& fileNameDateFormatter() {
    static auto* formatter = [] {
        auto* made = new Foundation::DateFormatter();
        made->setLocale("en_US_POSIX");
        made->setTimeZone(Foundation::TimeZone::utc());
        made->setDateFormat("yyyy'-'MM'-'dd'--'HH'-'mm'-'ss'-'SSS");
        return made;
    }();
    return *formatter;
}

} // namespace

BudgetedLogFileManager::BudgetedLogFileManager(Foundation::URL logsDirectory, StoragePolicy storagePolicy)
    : logsDirectory_(std::move(logsDirectory)), storagePolicy_(storagePolicy),
      maximumNumberOfLogFiles_(
          storagePolicy.totalBudgetBytes / std::max<std::uint64_t>(storagePolicy.rollFileSizeBytes, 1) + 1),
      logFilesDiskQuota_(storagePolicy.totalBudgetBytes >= storagePolicy.rollFileSizeBytes
                             ? storagePolicy.totalBudgetBytes - storagePolicy.rollFileSizeBytes
                             : 0) {
}

const std::string& BudgetedLogFileManager::fileNamePrefix() {
    // Never destroyed: the logging thread may still name a file while the process exits.
    static const auto* prefix = new std::string(Foundation::Bundle::main().bundleIdentifier().value_or(
        Foundation::ProcessInfo::processInfo().processName()));
    return *prefix;
}

bool BudgetedLogFileManager::isLogFileName(std::string_view fileName) {
    const std::string& prefix = fileNamePrefix();
    return fileName.size() > prefix.size() + 1 + logExtension.size() && fileName.starts_with(prefix) &&
           fileName[prefix.size()] == ' ' && fileName.ends_with(logExtension);
}

std::vector<LogFileInfo> BudgetedLogFileManager::sortedLogFileInfos() const {
    std::vector<LogFileInfo> files;
    std::vector<Foundation::URL> entries;
    try {
        entries = Foundation::FileManager::defaultManager().contentsOfDirectory(logsDirectory_);
    } catch (const Foundation::CocoaError&) {
        return files;
    }
    for (const auto& entry : entries) {
        if (isLogFileName(entry.lastPathComponent())) {
            if (auto file = describeLogFile(entry)) {
                files.push_back(std::move(*file));
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const LogFileInfo& a, const LogFileInfo& b) { return isOlder(b, a); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].isArchived = i > 0 || (maximumFileSize() > 0 && files[i].fileSize >= maximumFileSize());
    }
    return files;
}

std::pair<Foundation::URL, Foundation::FileDescriptor>
BudgetedLogFileManager::createNewLogFile(Foundation::Date now) {
    auto& fileManager = Foundation::FileManager::defaultManager();
    if (!fileManager.isDirectory(logsDirectory_)) {
        fileManager.createDirectory(logsDirectory_, true);
    }
    std::string stem = fileNamePrefix() + " " + fileNameDateFormatter().string(now);
    for (int attempt = 1;; ++attempt) {
        std::string name =
            stem + (attempt == 1 ? "" : " " + std::to_string(attempt)) + std::string(logExtension);
        auto url = logsDirectory_.appendingPathComponent(name, false);
        Foundation::FileDescriptor file(
            Foundation::openFile(url.path(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
        if (file.isValid()) {
            deleteOldLogFiles();
            return {url, std::move(file)};
        }
        if (errno != EEXIST) {
            throw Foundation::CocoaError::fromErrno(errno, url.path(), true);
        }
    }
}

void BudgetedLogFileManager::deleteOldLogFiles() {
    auto files = sortedLogFileInfos();
    std::size_t firstToDelete = files.size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        total += files[i].fileSize;
        if (total > logFilesDiskQuota_) {
            firstToDelete = i;
            break;
        }
    }
    firstToDelete = std::min<std::uint64_t>(firstToDelete, maximumNumberOfLogFiles_);
    for (std::size_t i = firstToDelete; i < files.size(); ++i) {
        if (!files[i].isArchived) {
            continue;
        }
        try {
            Foundation::FileManager::defaultManager().removeItem(files[i].url);
        } catch (const Foundation::CocoaError&) {
            // Tried again after the next new file.
        }
    }
}

void BudgetedLogFileManager::enforceBudget() {
    std::lock_guard lock(cleanupLock_);
    auto files = sortedLogFileInfos();
    std::reverse(files.begin(), files.end());
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.fileSize;
    }
    auto& fileManager = Foundation::FileManager::defaultManager();
    for (const auto& file : files) {
        if (!file.isArchived) {
            continue;
        }
        if (total <= storagePolicy_.totalBudgetBytes) {
            break;
        }
        // Pruning after a new file may have taken it meanwhile; its size stays counted.
        if (!fileManager.fileExists(file.url)) {
            continue;
        }
        fileManager.removeItem(file.url);
        total = file.fileSize >= total ? 0 : total - file.fileSize;
    }
}

} // namespace CoreSupport::Logger
