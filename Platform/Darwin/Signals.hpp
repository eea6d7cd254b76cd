#pragma once

#include <csignal>
#include <sys/types.h>

namespace Darwin {

// `kill` for the simulated Mac's processes (the host system's C library owns the global name): signal 0 checks
// that the process exists (EPERM for a process of another user, ESRCH for none); SIGKILL ends it at once and
// SIGTERM asks it to quit.
int kill(pid_t pid, int signal);

} // namespace Darwin
