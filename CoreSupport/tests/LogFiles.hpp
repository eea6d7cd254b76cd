#pragma once

#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Reading and making log files in the tests.
namespace LogFiles {

inline std::string contents(const Foundation::URL& file) {
    std::ifstream stream(file.path(), std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const Foundation::URL& file) {
    std::vector<std::string> result;
    std::istringstream stream(contents(file));
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

inline void write(const Foundation::URL& file, std::uint64_t size) {
    std::ofstream(file.path(), std::ios::binary) << std::string(size, 'x');
}

// The file names of the folder's log files, newest first.
inline std::vector<std::string> names(const CoreSupport::Logger::BudgetedLogFileManager& manager) {
    std::vector<std::string> result;
    for (const auto& file : manager.sortedLogFileInfos()) {
        result.push_back(file.fileName);
    }
    return result;
}

// The lines of the shared logger's newest file as they are now.
inline std::vector<std::string> newestLogFileLines() {
    CoreSupport::Logger::BudgetedLogFileManager manager(
        CoreSupport::Logger::configurationInForce().logsDirectoryURL, CoreSupport::Logger::StoragePolicy{});
    auto files = manager.sortedLogFileInfos();
    return files.empty() ? std::vector<std::string>{} : lines(files.front().url);
}

// The same once everything queued is written.
inline std::vector<std::string> loggedLines() {
    CoreSupport::Logger::flush();
    return newestLogFileLines();
}

// Every line logged so far, oldest first, across the files the log has rolled over to: counts taken before
// and after a step stay comparable when a file rolls between them.
inline std::vector<std::string> allLoggedLines() {
    CoreSupport::Logger::flush();
    CoreSupport::Logger::BudgetedLogFileManager manager(
        CoreSupport::Logger::configurationInForce().logsDirectoryURL, CoreSupport::Logger::StoragePolicy{});
    auto files = manager.sortedLogFileInfos();
    std::vector<std::string> result;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        auto more = lines(file->url);
        result.insert(result.end(), more.begin(), more.end());
    }
    return result;
}

} // namespace LogFiles
