#pragma once

#include <cstdint>

// The kernel's tick count: nanoseconds on the continuous clock (a time base of 1/1), the unit event timestamps use.
std::uint64_t mach_absolute_time();
