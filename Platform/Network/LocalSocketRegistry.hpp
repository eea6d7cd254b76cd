#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

namespace Network::detail {

// The local sockets of this process whose other end may also be in this process, so that virtual time never
// jumps past bytes on their way between the two ends: a byte written to a socket that an end of ours is
// waiting to read (or room made for an end of ours waiting to write, or a connection made to a listener of
// ours, or an end closed) counts as runtime activity until that end acts on it. Ends are paired by their
// socket names: a connection binds a name of its own (an abstract one the system picks, unless it asks for a
// path), which its accepted peer sees as the peer name.
//
// Every system call that moves bytes or ends between paired ends runs under one lock, together with the
// bookkeeping, so no write slips between a reader's last empty read and its wait. All calls are non-blocking.
class LocalSocketRegistry {
public:
    using ID = std::uint64_t;

    static LocalSocketRegistry& shared();

    // Connects `fd` to `address`; on success the socket is enrolled and `id` set. Returns 0 or the errno.
    int connect(int fd, const sockaddr_un& address, socklen_t length, ID& id);
    // Enrols a bound, listening socket. Connections made to its name count until it next accepts.
    ID enrollListener(int fd);
    // The names of an accepted socket: its own (its listener's) and its peer's, as the name calls give them.
    struct AcceptedNames {
        std::string local;
        std::string peer;
    };
    // Accepts one pending connection (non-blocking, close-on-exec) and enrols it. -1 with errno when none.
    // `moreOfOurs` tells whether connections made by this process are still waiting to be accepted; any
    // others are left to the next time the listener is seen readable.
    int accept(ID listener, int fd, ID& id, AcceptedNames& names, bool& moreOfOurs);

    // Each returns what the system call returned, with errno set on failure. A read or write that would block
    // marks the end as waiting, so the next arrival (or room) counts until the end reads (or writes) again.
    ssize_t receive(ID id, int fd, void* buffer, std::size_t length);
    // Writes the parts in order, as one call.
    ssize_t send(ID id, int fd, const iovec* parts, std::size_t count);
    // Ends writing; a peer of ours waiting to read is woken by the end of the stream.
    void shutdownWrite(ID id, int fd);

    // Shuts the socket down both ways and forgets it (and any activity held for it). The descriptor stays
    // open.
    void leave(ID id, int fd);

private:
    LocalSocketRegistry() = default;
    struct State;
    State& state();
};

// The address of a socket path. Paths of 104 bytes or more are refused, as the platform's addresses hold 104
// bytes with the final zero; false then.
bool socketAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

// The name a socket is bound to, or its peer's: the path, or "@" and the abstract name; empty when unnamed.
std::string socketName(const sockaddr_un& address, socklen_t length);
// The name of a connected socket's peer.
std::string socketPeerName(int fd);

} // namespace Network::detail
