#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <chrono>
#include <cstdint>

namespace Simulator {

using DisplayID = CGDirectDisplayID;
using SpaceID = std::uint64_t;
using WindowID = CGWindowID;
using PID = std::int32_t;
using ConnectionID = CGSConnectionID;

// Process start times in their one canonical form: whole microseconds since 1970. The kernel's process record
// splits them into seconds and microseconds; every other form is derived from this one.
using Microseconds = std::int64_t;

Microseconds microsecondsSince1970(std::chrono::system_clock::time_point time);

// Space kinds as the window server numbers them.
inline constexpr std::int64_t ordinarySpaceType = 0;
inline constexpr std::int64_t fullScreenSpaceType = 4;

} // namespace Simulator
