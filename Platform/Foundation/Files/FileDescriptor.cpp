#include "Platform/Foundation/Files/FileDescriptor.hpp"

#include <unistd.h>

namespace Foundation {

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // Not retried on EINTR: on Linux the descriptor is released either way.
        ::close(fd_);
    }
    fd_ = fd;
}

} // namespace Foundation
