#pragma once

#include <cstddef>
#include <string>

namespace Simulator {

// The folders the machines' control sockets live in: "deskloom-machine-XXXXXX" in the temporary folder, one
// per serving machine, each holding "control.sock" and "owner.lock". The serving process holds the lock for
// as long as the folder is its own; a machine that ended without cleaning up (a crash, a kill) leaves a
// folder whose lock nobody holds.
namespace ControlSocketFolders {

inline constexpr const char* prefix = "deskloom-machine-";
inline constexpr const char* socketName = "control.sock";
inline constexpr const char* lockName = "owner.lock";

// Takes the lock of a folder just made, so no sweep takes it for a leftover; the answer is the descriptor
// that holds it (closing it lets the lock go), or -1 when it cannot be taken.
int claim(const std::string& folder);

// Removes this user's folders in `base` whose machine has gone: one whose lock is free, or (left by a build
// without locks) one whose socket refuses a connection. A live machine's folder stays, and so does one being
// made (neither a lock nor a socket yet); so does anything that is not this user's folder, or holds other
// files. Answers how many went.
std::size_t removeLeftovers(const std::string& base);

} // namespace ControlSocketFolders

} // namespace Simulator
