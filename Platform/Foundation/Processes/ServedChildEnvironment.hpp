#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {

// What every child process gets while a simulated Mac serves its control socket: the folder of the stand-in
// tools first on its search path and the variables that lead it to the machine. A Mac's login shell finds the
// real tools on its own, so this holds even for a child given an empty environment.
struct ServedChildEnvironment {
    std::string toolFolder;
    std::map<std::string, std::string> variables;
    // Tools a Mac keeps at fixed paths ("/usr/bin/osascript") and the stand-ins a child started by that path runs
    // instead. A stand-in path that names nothing makes the tool missing.
    std::map<std::string, std::string> toolLocations;
};

// Returns a token; clearing with a token that is no longer current changes nothing, so a machine that goes
// after another started serving leaves the newer one in place.
std::uint64_t setServedChildEnvironment(ServedChildEnvironment environment);
void clearServedChildEnvironment(std::uint64_t token);
std::optional<ServedChildEnvironment> servedChildEnvironment();

// The "NAME=value" entries a child starts with: `given` (or, without it, this process's own environment) with
// the served additions on top; nothing when no machine serves and the child inherits ours unchanged.
std::optional<std::vector<std::string>> childEnvironmentEntries(
    const std::optional<std::map<std::string, std::string>>& given);

// The program a child started at `path` runs: the served stand-in for a tool at its Mac path, else `path`.
std::string servedExecutablePath(const std::string& path);

} // namespace Foundation
