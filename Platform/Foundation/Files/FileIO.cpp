#include "Platform/Foundation/Files/FileIO.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Values/RandomBytes.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Foundation {
namespace {

std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::string_view temporaryMarker = ".tmp-";
constexpr std::size_t temporarySuffixDigits = 16;
// Copies of unreadable files after the first get a number; this many are tried before giving up.
constexpr int unreadableCopyNameLimit = 1000;

std::string temporarySibling(const std::string& path) {
    unsigned char random[8];
    fillRandomBytes(random, sizeof random);
    char suffix[17];
    for (std::size_t i = 0; i < sizeof random; ++i) {
        std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
    }
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + std::string(temporaryMarker) + suffix;
}

void writeAndSync(const FileDescriptor& fd, const std::string& path, std::string_view bytes) {
    if (!writeAll(fd.get(), path, bytes) || ::fsync(fd.get()) != 0) {
        throw CocoaError::fromErrno(errno, path, true);
    }
}

} // namespace

bool writeAll(int fd, const std::string& path, std::string_view bytes) {
    if (int fault = bytes.empty() ? 0 : FileFaults::errorFor(path, FileChange::write)) {
        errno = fault;
        return false;
    }
    return writeAll(fd, bytes);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Data readToEnd(int fd) {
    Data data;
    unsigned char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CocoaError::fromErrno(errno, std::nullopt, false);
        }
        if (got == 0) {
            return data;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
}

Data readWholeFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid()) {
        throw CocoaError::fromErrno(errno, path, false);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw CocoaError(CocoaError::Code::fileReadUnknown, path, EISDIR);
    }
    try {
        return readToEnd(fd.get());
    } catch (const CocoaError& error) {
        throw CocoaError(error.code(), path, error.underlyingErrno());
    }
}

void writeFileInPlace(const std::string& path, std::string_view bytes, bool withoutOverwriting) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (withoutOverwriting ? O_EXCL : O_TRUNC);
    FileDescriptor fd(openFile(path, flags, 0666));
    if (!fd.isValid()) {
        throw CocoaError::fromErrno(errno, path, true);
    }
    if (!writeAll(fd.get(), path, bytes)) {
        throw CocoaError::fromErrno(errno, path, true);
    }
}

void writeFileAtomically(const std::string& path, std::string_view bytes, bool withoutOverwriting) {
    std::string temporary = temporarySibling(path);
    {
        FileDescriptor fd(openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.isValid()) {
            throw CocoaError::fromErrno(errno, path, true);
        }
        try {
            writeAndSync(fd, path, bytes);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    if (int fault = FileFaults::errorFor(path, FileChange::replace)) {
        ::unlink(temporary.c_str());
        throw CocoaError::fromErrno(fault, path, true);
    }
    int result = withoutOverwriting
                     ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
                     : ::rename(temporary.c_str(), path.c_str());
    if (result != 0 && withoutOverwriting && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace rename: a hard link fails just as surely on an existing name.
        result = ::link(temporary.c_str(), path.c_str());
        if (result == 0) {
            ::unlink(temporary.c_str());
        }
    }
    if (result != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw CocoaError::fromErrno(error, path, true);
    }
    synchronizeDirectory(parentFolder(path));
}

void synchronizeDirectory(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid()) {
        ::fsync(fd.get());
    }
}

std::string keepUnreadableCopy(const std::string& path, std::string_view bytes) {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    bool hasExtension = dot != std::string::npos && dot > 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : "";
    for (int number = 1; number <= unreadableCopyNameLimit; ++number) {
        std::string copy =
            folder + stem + ".unreadable" + (number == 1 ? "" : "-" + std::to_string(number)) + extension;
        struct stat info {};
        if (::lstat(copy.c_str(), &info) == 0) {
            if (S_ISREG(info.st_mode)) {
                try {
                    if (readWholeFile(copy).view() == bytes) {
                        return copy;
                    }
                } catch (const CocoaError&) {
                    // Unreadable itself: not the same copy.
                }
            }
            continue;
        }
        try {
            writeFileAtomically(copy, bytes, true);
            return copy;
        } catch (const CocoaError&) {
            // Another copy took the name meanwhile: try the next one.
            if (::lstat(copy.c_str(), &info) != 0) {
                throw;
            }
        }
    }
    throw CocoaError(CocoaError::Code::fileWriteFileExists, path, EEXIST);
}

bool isAtomicWriteTemporaryName(std::string_view name) {
    if (name.size() < 2 + temporaryMarker.size() + temporarySuffixDigits || name.front() != '.') {
        return false;
    }
    auto digits = name.substr(name.size() - temporarySuffixDigits);
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return name.substr(name.size() - temporarySuffixDigits - temporaryMarker.size(), temporaryMarker.size()) ==
           temporaryMarker;
}

std::size_t removeLeftoverTemporaries(const std::string& folder) {
    FileDescriptor folderFD(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFD.isValid()) {
        return 0;
    }
    // The listing gets a descriptor of its own; the folder's stays for the removals.
    int listingFD = ::dup(folderFD.get());
    DIR* listing = listingFD < 0 ? nullptr : ::fdopendir(listingFD);
    if (listing == nullptr) {
        if (listingFD >= 0) {
            ::close(listingFD);
        }
        return 0;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        if (isAtomicWriteTemporaryName(entry->d_name)) {
            leftovers.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    std::size_t removed = 0;
    for (const auto& name : leftovers) {
        struct stat info {};
        if (::fstatat(folderFD.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            ::unlinkat(folderFD.get(), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    if (removed > 0) {
        ::fsync(folderFD.get());
    }
    return removed;
}

} // namespace Foundation
