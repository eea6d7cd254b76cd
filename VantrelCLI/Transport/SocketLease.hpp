#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace VantrelCLI {

// The two ways a lease is refused, before a protocol names them with errors of its own.
enum class SocketLeaseRefusal { invalidSocketPath, alreadyListening };

// The steps of a lease, shared by every protocol that listens on a socket path of its own.
namespace SocketLeaseOperations {

struct Acquired {
    int lockFD = -1;
    std::optional<SocketLeaseRefusal> refusal;
};

// Checks the path (absolute, under 104 bytes), makes its folder (0700) and requires it private to `owner`,
// opens and locks "<path>.lock" (0600, exclusive, without waiting) and removes a stale socket of `owner` at
// the path. Refused, it holds nothing: the lock descriptor is closed and whatever else is at the path is
// left.
Acquired acquire(const std::string& path, uid_t owner);

// Removes the socket at the path when it is a socket of `owner`, then unlocks and closes `lockFD` and sets it
// to -1. Does nothing when `lockFD` is already -1. The lock file stays.
void release(const std::string& path, int& lockFD, uid_t owner);

} // namespace SocketLeaseOperations

// A listener's exclusive hold on a socket path, for as long as the value lives or until `release()`.
// `Protocol` names the refusals: `Protocol::invalidSocketPath()` and `Protocol::alreadyListening()`.
template <class Protocol> class SocketLease {
public:
    // Throws the protocol's `invalidSocketPath` or `alreadyListening`.
    explicit SocketLease(std::string path);
    ~SocketLease() { release(); }
    SocketLease(const SocketLease&) = delete;
    SocketLease& operator=(const SocketLease&) = delete;

    const std::string& path() const noexcept { return path_; }
    int lockFD() const noexcept { return lockFD_; }

    // Gives the path and the lock back; harmless more than once.
    void release();

private:
    std::string path_;
    int lockFD_ = -1;
};

} // namespace VantrelCLI

#include <unistd.h>

template <class Protocol>
VantrelCLI::SocketLease<Protocol>::SocketLease(std::string path) : path_(std::move(path)) {
    auto acquired = SocketLeaseOperations::acquire(path_, ::geteuid());
    if (acquired.refusal) {
        if (*acquired.refusal == SocketLeaseRefusal::alreadyListening) {
            throw Protocol::alreadyListening();
        }
        throw Protocol::invalidSocketPath();
    }
    lockFD_ = acquired.lockFD;
}

template <class Protocol> void VantrelCLI::SocketLease<Protocol>::release() {
    SocketLeaseOperations::release(path_, lockFD_, ::geteuid());
}
