/*
 * Implements file handles as shared references to one state holding the descriptor, a mutex and
 * two flags. Reads, writes and syncs first get the descriptor through the same accessor, which
 * opens the null device lazily and reports a closed handle as negative. System call failures
 * become CocoaError.
 */
#include "Platform/Foundation/Processes/FileHandle.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Foundation {

struct FileHandle::Shared {
    std::mutex mutex;
    FileDescriptor fd;
    bool nullDevice = false;
    bool closed = false;
};

FileHandle FileHandle::nullDevice() {
    auto shared = std::make_shared<Shared>();
    // Set before the handle is shared and not changed afterwards, which is why isNullDevice reads
    // it without the lock.
    shared->nullDevice = true;
    return FileHandle(std::move(shared));
}

FileHandle FileHandle::forReading(const URL& url) {
    int fd = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw CocoaError::fromErrno(errno, url.path(), false);
    }
    return FileHandle(fd);
}

FileHandle FileHandle::forWriting(const URL& url) {
    int fd = ::open(url.path().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw CocoaError::fromErrno(errno, url.path(), true);
    }
    return FileHandle(fd);
}

FileHandle::FileHandle(int fd) : shared_(std::make_shared<Shared>()) {
    shared_->fd.reset(fd);
}

int FileHandle::fileDescriptor() const {
    std::lock_guard lock(shared_->mutex);
    // The closed flag keeps a closed null device from being reopened here; the lock makes
    // concurrent first uses open it just once.
    if (shared_->nullDevice && !shared_->fd.isValid() && !shared_->closed) {
        shared_->fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    }
    return shared_->fd.get();
}

bool FileHandle::isNullDevice() const {
    return shared_->nullDevice;
}

Data FileHandle::readDataToEndOfFile() const {
    int fd = fileDescriptor();
    if (fd < 0) {
        throw CocoaError(CocoaError::Code::fileReadUnknown, std::nullopt, EBADF);
    }
    return readToEnd(fd);
}

Data FileHandle::availableData() const {
    int fd = fileDescriptor();
    if (fd < 0) {
        throw CocoaError(CocoaError::Code::fileReadUnknown, std::nullopt, EBADF);
    }
    Data data(65536);
    while (true) {
        ssize_t got = ::read(fd, data.data(), data.size());
        // A signal interrupted the read before any data arrived, so it is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CocoaError::fromErrno(errno, std::nullopt, false);
        }
        // Shrinks the buffer to what arrived: 10 bytes waiting in a pipe give a Data of size 10,
        // and end of file gives size 0.
        data.resize(static_cast<std::size_t>(got));
        return data;
    }
}

void FileHandle::write(std::string_view bytes) const {
    int fd = fileDescriptor();
    if (fd < 0) {
        throw CocoaError(CocoaError::Code::fileWriteUnknown, std::nullopt, EBADF);
    }
    if (!writeAll(fd, bytes)) {
        throw CocoaError::fromErrno(errno, std::nullopt, true);
    }
}

void FileHandle::synchronize() const {
    int fd = fileDescriptor();
    // fsync reports EINVAL for descriptors that cannot be synced, such as pipes, and that is not
    // treated as a failure. A closed handle is skipped without an error.
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        throw CocoaError::fromErrno(errno, std::nullopt, true);
    }
}

void FileHandle::close() const {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->fd.reset();
}

} // namespace Foundation
