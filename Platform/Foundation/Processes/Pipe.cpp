/*
 * Creates a kernel pipe and gives each end to its own FileHandle, which then owns that descriptor.
 */
#include "Platform/Foundation/Processes/Pipe.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Foundation {

Pipe Pipe::open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw CocoaError::fromErrno(errno, std::nullopt, false);
    }
    // pipe2 puts the read end in fds[0] and the write end in fds[1].
    return Pipe(FileHandle(fds[0]), FileHandle(fds[1]));
}

Pipe::Pipe() : Pipe(open()) {
}

} // namespace Foundation
