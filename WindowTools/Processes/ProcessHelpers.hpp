#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "WindowTools/Processes/PIDProcessIdentity.hpp"
#include "WindowTools/Processes/ProcessStartTime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Questions about a process by its pid, guarded against pid reuse by the process's start time. Every failure is an
// absent answer. Safe from any thread.
namespace WindowTools {

// The start time of the process now running under `pid`; nothing when the kernel's record cannot be read.
std::optional<ProcessStartTime> processStartTime(std::int32_t pid);
std::optional<PIDProcessIdentity> processIdentity(std::int32_t pid);
// The same start time as a date, and as seconds since 1970 (both from `processStartTime`).
std::optional<Foundation::Date> processStartDate(std::int32_t pid);
std::optional<double> processStartTimeInterval(std::int32_t pid);

std::optional<Foundation::URL> cachedExecutableURL(std::int32_t pid);
std::shared_ptr<NSRunningApplication> cachedRunningApplication(std::int32_t pid);
std::optional<std::string> cachedBundleIdentifier(std::int32_t pid);

// The topmost ancestor below the launch daemon; the pid itself when its record cannot be read.
std::int32_t rootProcessID(std::int32_t pid);
// The process (when asked) and all its descendants, each once, depth first, last child first.
std::vector<std::int32_t> descendantPIDs(bool includeSelf, std::int32_t pid);
std::vector<std::int32_t> childPIDs(std::int32_t pid);
// A process of another user counts as alive.
bool isProcessAlive(std::int32_t pid);

} // namespace WindowTools
