#include "Platform/Foundation/Files/FileManager.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation {
namespace {

std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

std::string homePath() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

struct FolderEntry {
    std::string name;
    unsigned char type;
};

// The entries of a folder without "." and "..". `writing` picks the error codes for a failure to open it.
std::vector<FolderEntry> entriesOf(const std::string& path, bool writing) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        throw CocoaError::fromErrno(errno, path, writing);
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back({std::move(name), entry->d_type});
        }
    }
    ::closedir(folder);
    return entries;
}

void makeDirectory(const std::string& path) {
    if (makeFolder(path, 0777) != 0) {
        throw CocoaError::fromErrno(errno, path, true);
    }
}

void makeDirectoryWithParents(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return;
        }
        throw CocoaError(CocoaError::Code::fileWriteFileExists, path, EEXIST);
    }
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        makeDirectoryWithParents(path.substr(0, slash));
    }
    if (makeFolder(path, 0777) != 0 && errno != EEXIST) {
        throw CocoaError::fromErrno(errno, path, true);
    }
}

void copyRegularFile(const std::string& source, const std::string& destination, mode_t mode) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.isValid()) {
        throw CocoaError::fromErrno(errno, source, false);
    }
    FileDescriptor out(openFile(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (!out.isValid()) {
        throw CocoaError::fromErrno(errno, destination, true);
    }
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CocoaError::fromErrno(errno, source, false);
        }
        if (got == 0) {
            break;
        }
        if (!writeAll(out.get(), destination, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            throw CocoaError::fromErrno(errno, destination, true);
        }
    }
}

void copyRecursively(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        throw CocoaError::fromErrno(errno, source, false);
    }
    if (S_ISLNK(info.st_mode)) {
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0) {
            throw CocoaError::fromErrno(errno, source, false);
        }
        target.resize(static_cast<std::size_t>(length));
        if (int fault = FileFaults::errorFor(destination, FileChange::create)) {
            throw CocoaError::fromErrno(fault, destination, true);
        }
        if (::symlink(target.c_str(), destination.c_str()) != 0) {
            throw CocoaError::fromErrno(errno, destination, true);
        }
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (makeFolder(destination, info.st_mode & 07777) != 0) {
            throw CocoaError::fromErrno(errno, destination, true);
        }
        for (const auto& entry : entriesOf(source, false)) {
            copyRecursively(source + "/" + entry.name, destination + "/" + entry.name);
        }
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        throw CocoaError(CocoaError::Code::fileReadUnknown, source);
    }
    copyRegularFile(source, destination, info.st_mode);
}

void removeRecursively(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw CocoaError::fromErrno(errno, path, true);
    }
    if (int fault = FileFaults::errorFor(path, FileChange::remove)) {
        throw CocoaError::fromErrno(fault, path, true);
    }
    if (S_ISDIR(info.st_mode)) {
        for (const auto& entry : entriesOf(path, true)) {
            removeRecursively(path + "/" + entry.name);
        }
        if (::rmdir(path.c_str()) != 0) {
            throw CocoaError::fromErrno(errno, path, true);
        }
        return;
    }
    if (::unlink(path.c_str()) != 0) {
        throw CocoaError::fromErrno(errno, path, true);
    }
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

FileManager& FileManager::defaultManager() {
    // Never destroyed: background threads (the logger's among them) may use it while the process exits.
    static auto* manager = new FileManager;
    return *manager;
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
    std::string home = homePath();
    switch (directory) {
    case SearchPathDirectory::applicationSupportDirectory:
        return {URL::fileURLWithPath(environmentOr("XDG_DATA_HOME", home + "/.local/share"), true)};
    case SearchPathDirectory::cachesDirectory:
        return {URL::fileURLWithPath(environmentOr("XDG_CACHE_HOME", home + "/.cache"), true)};
    }
    return {};
}

URL FileManager::homeDirectoryForCurrentUser() const {
    return URL::fileURLWithPath(homePath(), true);
}

URL FileManager::temporaryDirectory() const {
    return URL::fileURLWithPath(environmentOr("TMPDIR", "/tmp"), true);
}

bool FileManager::fileExists(const URL& url) const {
    struct stat info {};
    return ::stat(url.path().c_str(), &info) == 0;
}

bool FileManager::fileExists(const URL& url, bool& isDirectory) const {
    struct stat info {};
    if (::stat(url.path().c_str(), &info) != 0) {
        isDirectory = false;
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

bool FileManager::isDirectory(const URL& url) const {
    bool directory = false;
    return fileExists(url, directory) && directory;
}

void FileManager::createDirectory(const URL& url, bool withIntermediateDirectories) const {
    if (withIntermediateDirectories) {
        makeDirectoryWithParents(url.path());
    } else {
        makeDirectory(url.path());
    }
}

std::string FileManager::displayName(const std::string& path) const {
    auto url = URL::fileURLWithPath(path);
    std::string name = url.lastPathComponent();
    if (url.pathExtension() == "app") {
        name = url.deletingPathExtension().lastPathComponent();
    }
    return name;
}

std::vector<URL> FileManager::contentsOfDirectory(const URL& url) const {
    std::string path = url.path();
    std::vector<URL> entries;
    for (const auto& entry : entriesOf(path, false)) {
        bool directory = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN || entry.type == DT_LNK) {
            struct stat info {};
            directory = ::stat((path + "/" + entry.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(URL::fileURLWithPath(path + "/" + entry.name, directory));
    }
    return entries;
}

void FileManager::copyItem(const URL& source, const URL& destination) const {
    if (exists(destination.path())) {
        throw CocoaError(CocoaError::Code::fileWriteFileExists, destination.path());
    }
    try {
        copyRecursively(source.path(), destination.path());
    } catch (...) {
        // No half-copied tree is left behind.
        if (exists(destination.path())) {
            try {
                removeRecursively(destination.path());
            } catch (...) {
            }
        }
        throw;
    }
}

void FileManager::moveItem(const URL& source, const URL& destination) const {
    if (!exists(source.path())) {
        throw CocoaError(CocoaError::Code::fileNoSuchFile, source.path(), ENOENT);
    }
    if (int fault = FileFaults::errorFor(source.path(), FileChange::remove)) {
        throw CocoaError::fromErrno(fault, source.path(), true);
    }
    if (int fault = FileFaults::errorFor(destination.path(), FileChange::replace)) {
        throw CocoaError::fromErrno(fault, destination.path(), true);
    }
    if (::renameat2(AT_FDCWD, source.path().c_str(), AT_FDCWD, destination.path().c_str(),
                    RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (error == EEXIST) {
        throw CocoaError(CocoaError::Code::fileWriteFileExists, destination.path(), error);
    }
    if (error != EXDEV && error != EINVAL && error != ENOSYS) {
        throw CocoaError::fromErrno(error, destination.path(), true);
    }
    if (exists(destination.path())) {
        throw CocoaError(CocoaError::Code::fileWriteFileExists, destination.path(), EEXIST);
    }
    if (error != EXDEV) {
        // The file system cannot refuse replacement itself; the check above stands in for it.
        if (::rename(source.path().c_str(), destination.path().c_str()) == 0) {
            return;
        }
        if (errno != EXDEV) {
            throw CocoaError::fromErrno(errno, destination.path(), true);
        }
    }
    copyItem(source, destination);
    removeItem(source);
}

void FileManager::removeItem(const URL& url) const {
    removeRecursively(url.path());
}

FileAttributes FileManager::attributesOfItem(const URL& url) const {
    // The birth time is known to statx only.
    struct statx info {};
    if (::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
        throw CocoaError::fromErrno(errno, url.path(), false);
    }
    auto dateOf = [](const struct statx_timestamp& stamp) {
        return Date::fromTimeIntervalSince1970(static_cast<double>(stamp.tv_sec) +
                                               static_cast<double>(stamp.tv_nsec) / 1e9);
    };
    FileAttributes attributes;
    attributes.type = S_ISREG(info.stx_mode)   ? FileAttributes::Type::regular
                      : S_ISDIR(info.stx_mode) ? FileAttributes::Type::directory
                      : S_ISLNK(info.stx_mode) ? FileAttributes::Type::symbolicLink
                                               : FileAttributes::Type::other;
    attributes.size = static_cast<std::uint64_t>(info.stx_size);
    attributes.modificationDate = dateOf(info.stx_mtime);
    attributes.posixPermissions = info.stx_mode & 07777;
    if ((info.stx_mask & STATX_BTIME) != 0) {
        attributes.creationDate = dateOf(info.stx_btime);
    }
    return attributes;
}

std::optional<Data> FileManager::contents(const URL& url) const {
    try {
        return readWholeFile(url.path());
    } catch (const CocoaError&) {
        return std::nullopt;
    }
}

bool FileManager::createFile(const URL& url, const Data& contents) const {
    try {
        writeFileAtomically(url.path(), contents.view(), false);
        return true;
    } catch (const CocoaError&) {
        return false;
    }
}

} // namespace Foundation
