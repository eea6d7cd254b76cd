#include "Platform/Foundation/Files/FileFaults.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace Foundation {
namespace {

struct Faults {
    std::mutex mutex;
    std::map<std::string, FileFault, std::less<>> folders;
    // Read without the lock: no fault, no cost.
    std::atomic<bool> any = false;

    Faults() {
        const char* listed = std::getenv(FileFaults::environmentVariable);
        std::istringstream lines(listed ? listed : "");
        for (std::string line; std::getline(lines, line);) {
            auto colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            auto kind = line.substr(0, colon);
            auto folder = line.substr(colon + 1);
            if (folder.empty() || folder.front() != '/') {
                continue;
            }
            if (kind == "read-only") {
                folders[folder] = FileFault::readOnly;
            } else if (kind == "full") {
                folders[folder] = FileFault::full;
            }
        }
        any = !folders.empty();
    }
};

Faults& faults() {
    static auto* shared = new Faults();
    return *shared;
}

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

bool isWithin(std::string_view path, std::string_view folder) {
    if (path.substr(0, folder.size()) != folder) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

} // namespace

void FileFaults::set(const std::string& folder, FileFault fault) {
    auto& shared = faults();
    std::lock_guard lock(shared.mutex);
    shared.folders[withoutTrailingSlash(folder)] = fault;
    shared.any = true;
}

void FileFaults::clear(const std::optional<std::string>& folder) {
    auto& shared = faults();
    std::lock_guard lock(shared.mutex);
    if (folder) {
        shared.folders.erase(withoutTrailingSlash(*folder));
    } else {
        shared.folders.clear();
    }
    shared.any = !shared.folders.empty();
}

int FileFaults::errorFor(std::string_view path, FileChange change) {
    auto& shared = faults();
    if (!shared.any) {
        return 0;
    }
    std::lock_guard lock(shared.mutex);
    for (const auto& [folder, fault] : shared.folders) {
        if (!isWithin(path, folder)) {
            continue;
        }
        if (fault == FileFault::readOnly) {
            return EROFS;
        }
        // A full volume still renames and removes; what needs room fails.
        if (change == FileChange::create || change == FileChange::write) {
            return ENOSPC;
        }
    }
    return 0;
}

int FileFaults::errorForOpening(std::string_view path, int flags) {
    if (!faults().any) {
        return 0;
    }
    if ((flags & O_CREAT) != 0) {
        struct stat info {};
        if (::stat(std::string(path).c_str(), &info) != 0) {
            if (int error = errorFor(path, FileChange::create)) {
                return error;
            }
        }
    }
    // Opening an existing file for writing takes no room, but a read-only volume refuses it.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0) {
        if (int error = errorFor(path, FileChange::replace)) {
            return error;
        }
    }
    return 0;
}

int openFile(const std::string& path, int flags, int mode) {
    if (int error = FileFaults::errorForOpening(path, flags)) {
        errno = error;
        return -1;
    }
    return ::open(path.c_str(), flags, mode);
}

int makeFolder(const std::string& path, int mode) {
    if (int error = FileFaults::errorFor(path, FileChange::create)) {
        struct stat info {};
        errno = ::lstat(path.c_str(), &info) == 0 ? EEXIST : error;
        return -1;
    }
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

} // namespace Foundation
