#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Blocking whole-buffer transfers on a socket, for the raw baselines the protocol benchmarks compare against.
namespace SocketTransfer {

inline bool readFully(int fd, std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        auto count = ::read(fd, bytes, length);
        if (count <= 0) {
            return false;
        }
        bytes += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

inline bool writeFully(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        auto count = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        bytes += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace SocketTransfer
