#include "Platform/Darwin/Sockets.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

int getpeereid(int socket, uid_t* euid, gid_t* egid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return -1;
    }
    // The host answers an unconnected socket with no process and no user rather than an error.
    if (credentials.pid == 0) {
        errno = ENOTCONN;
        return -1;
    }
    if (euid != nullptr) {
        *euid = credentials.uid;
    }
    if (egid != nullptr) {
        *egid = credentials.gid;
    }
    return 0;
}

namespace Darwin {
namespace {

// The sockets that carry SO_NOSIGPIPE, by descriptor, with the identity of the socket it was set on: a descriptor
// closed and reused for another socket finds another identity and loses the option.
struct SocketIdentity {
    dev_t device;
    ino_t node;
    friend bool operator==(const SocketIdentity&, const SocketIdentity&) = default;
};

std::mutex& noSignalMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, SocketIdentity>& noSignalSockets() {
    static auto* sockets = new std::map<int, SocketIdentity>();
    return *sockets;
}

std::optional<SocketIdentity> socketIdentity(int socket) {
    struct stat info {};
    if (::fstat(socket, &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISSOCK(info.st_mode)) {
        errno = ENOTSOCK;
        return std::nullopt;
    }
    return SocketIdentity{info.st_dev, info.st_ino};
}

bool raisesNoSignal(int socket) {
    std::lock_guard lock(noSignalMutex());
    auto& sockets = noSignalSockets();
    auto found = sockets.find(socket);
    if (found == sockets.end()) {
        return false;
    }
    int saved = errno;
    auto identity = socketIdentity(socket);
    errno = saved;
    if (identity == found->second) {
        return true;
    }
    sockets.erase(found);
    return false;
}

} // namespace

int setsockopt(int socket, int level, int name, const void* value, socklen_t length) {
    if (level != SOL_SOCKET || name != SO_NOSIGPIPE) {
        return ::setsockopt(socket, level, name, value, length);
    }
    if (value == nullptr || length < static_cast<socklen_t>(sizeof(int))) {
        errno = EINVAL;
        return -1;
    }
    auto identity = socketIdentity(socket);
    if (!identity) {
        return -1;
    }
    int on = 0;
    std::memcpy(&on, value, sizeof on);
    std::lock_guard lock(noSignalMutex());
    if (on != 0) {
        noSignalSockets().insert_or_assign(socket, *identity);
    } else {
        noSignalSockets().erase(socket);
    }
    return 0;
}

ssize_t send(int socket, const void* buffer, size_t length, int flags) {
    if (raisesNoSignal(socket)) {
        flags |= MSG_NOSIGNAL;
    }
    return ::send(socket, buffer, length, flags);
}

} // namespace Darwin
