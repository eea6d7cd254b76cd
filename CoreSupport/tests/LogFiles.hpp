#pragma once

#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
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

namespace detail {

// What has been read of the log files: a whole test executable logs many megabytes, and its tests look at the log
// again and again, so each look reads only what was written since the last one.
struct LoggedLinesCache {
    struct File {
        std::uintmax_t size = 0;
        std::vector<std::string> lines; // the complete lines
        std::string tail;               // after the last line break
    };
    std::mutex lock;
    std::string folder;
    std::map<std::string, File> files;
    std::vector<std::string> order; // the files' paths, oldest first, as `lines` holds them
    std::vector<std::string> lines;
    bool tailInLines = false;

    static LoggedLinesCache& shared() {
        static LoggedLinesCache cache;
        return cache;
    }

    enum class Change { none, appended, rewritten };

    // Reads what the file has beyond what was read (all of it again when it was cut or replaced).
    static Change update(const std::string& path, File& file) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error || size == file.size) {
            return Change::none;
        }
        const auto change = size > file.size ? Change::appended : Change::rewritten;
        if (change == Change::rewritten) {
            file = File{};
        }
        std::ifstream stream(path, std::ios::binary);
        stream.seekg(static_cast<std::streamoff>(file.size));
        std::string added(static_cast<std::size_t>(size - file.size), '\0');
        stream.read(added.data(), static_cast<std::streamsize>(added.size()));
        added.resize(static_cast<std::size_t>(stream.gcount()));
        file.size += added.size();
        std::string text = std::move(file.tail) + added;
        std::size_t start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            file.lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        file.tail = text.substr(start);
        return change;
    }
};

} // namespace detail

// Every line logged so far, oldest first, across the files the log has rolled over to: counts taken before
// and after a step stay comparable when a file rolls between them. Valid until the next call.
inline const std::vector<std::string>& allLoggedLines() {
    CoreSupport::Logger::flush();
    const auto folder = CoreSupport::Logger::configurationInForce().logsDirectoryURL;
    CoreSupport::Logger::BudgetedLogFileManager manager(folder, CoreSupport::Logger::StoragePolicy{});
    auto infos = manager.sortedLogFileInfos();
    std::vector<std::string> order;
    for (auto info = infos.rbegin(); info != infos.rend(); ++info) {
        order.push_back(info->url.path());
    }

    auto& cache = detail::LoggedLinesCache::shared();
    std::lock_guard hold(cache.lock);
    if (cache.folder != folder.path()) {
        cache.files.clear();
        cache.order.clear();
        cache.lines.clear();
        cache.tailInLines = false;
        cache.folder = folder.path();
    }
    // When the same files are there and only the newest had lines added, the list is extended, not made again.
    bool extend = !order.empty() && order == cache.order;
    std::size_t linesBefore = 0;
    for (std::size_t index = 0; index < order.size(); ++index) {
        auto& file = cache.files[order[index]];
        const bool last = index + 1 == order.size();
        if (last) {
            linesBefore = file.lines.size();
        }
        const auto change = detail::LoggedLinesCache::update(order[index], file);
        using Change = detail::LoggedLinesCache::Change;
        extend = extend && (change == Change::none || (change == Change::appended && last));
    }
    std::erase_if(cache.files, [&](const auto& entry) {
        return std::find(order.begin(), order.end(), entry.first) == order.end();
    });
    if (extend) {
        const auto& newest = cache.files[order.back()];
        if (cache.tailInLines) {
            cache.lines.pop_back();
        }
        cache.lines.insert(cache.lines.end(), newest.lines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                           newest.lines.end());
    } else {
        cache.lines.clear();
        for (std::size_t index = 0; index < order.size(); ++index) {
            const auto& file = cache.files[order[index]];
            cache.lines.insert(cache.lines.end(), file.lines.begin(), file.lines.end());
            // A file's unfinished last line counts as a line, as reading the file whole would give it.
            if (!file.tail.empty() && index + 1 < order.size()) {
                cache.lines.push_back(file.tail);
            }
        }
    }
    cache.tailInLines = !order.empty() && !cache.files[order.back()].tail.empty();
    if (cache.tailInLines) {
        cache.lines.push_back(cache.files[order.back()].tail);
    }
    cache.order = std::move(order);
    return cache.lines;
}

// How many lines logged so far contain `text`. Counted across rolled files, so a count taken before a step
// and one taken after it stay comparable when the log rolls over between them.
inline long loggedCount(std::string_view text) {
    const auto& lines = allLoggedLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The log's lines so far that contain every one of `parts`.
inline std::vector<std::string> linesWith(std::initializer_list<std::string> parts) {
    std::vector<std::string> found;
    for (const auto& line : allLoggedLines()) {
        bool all = true;
        for (const auto& part : parts) {
            all = all && line.find(part) != std::string::npos;
        }
        if (all) {
            found.push_back(line);
        }
    }
    return found;
}

} // namespace LogFiles
