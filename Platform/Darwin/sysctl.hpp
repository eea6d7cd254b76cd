#pragma once

#include <cstddef>

// Named system facts of the simulated Mac: "hw.model", "kern.osversion" (the system's build), "kern.osproductversion"
// and "hw.ncpu". With a null `oldValue` it answers the size needed in `*oldLength`. -1 (errno ENOENT) for another
// name, -1 (errno ENOMEM) for a buffer that is too small; setting values is refused (EPERM).
int sysctlbyname(const char* name, void* oldValue, std::size_t* oldLength, const void* newValue, std::size_t newLength);
