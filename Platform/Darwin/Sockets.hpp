#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// What the Mac's sockets offer beyond what the host system has, over the host's real sockets.

#ifndef SO_NOSIGPIPE
// Socket option (level SOL_SOCKET): a write after the peer has gone fails with EPIPE instead of raising SIGPIPE.
// The host has no such option, so it is set and honoured through `Darwin::setsockopt` and `Darwin::send`.
inline constexpr int SO_NOSIGPIPE = 0x1022;
#endif

// The effective user and group of the process at the other end of a connected local socket, as they were when it
// connected. -1 with errno set otherwise (EBADF, ENOTSOCK, ENOTCONN).
int getpeereid(int socket, uid_t* euid, gid_t* egid);

namespace Darwin {

// `setsockopt` and `send` with the Mac's `SO_NOSIGPIPE` (the host system's C library owns the global names); every
// other option and flag goes to the host's call unchanged. The option holds for the socket it was set on only,
// not for a later socket that reuses its descriptor number.
int setsockopt(int socket, int level, int name, const void* value, socklen_t length);
ssize_t send(int socket, const void* buffer, size_t length, int flags);

} // namespace Darwin
