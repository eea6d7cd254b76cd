#pragma once

#include <fcntl.h>

// What the Mac's `fcntl` offers beyond what the host system has.

#ifndef F_FULLFSYNC
// Puts a file's bytes on the medium itself, the drive's cache flushed as well; the Mac's `fsync` only hands them to
// the drive. The host has no such command, so it is honoured through `Darwin::fcntl`.
inline constexpr int F_FULLFSYNC = 51;
#endif

namespace Darwin {

// `fcntl` with the Mac's `F_FULLFSYNC` (the host's `fsync`, which flushes the drive's cache too; it fails as that
// does); every other command goes to the host's call unchanged, with its integer argument (the host system's C
// library owns the global name).
int fcntl(int fd, int command, int argument = 0);

} // namespace Darwin
