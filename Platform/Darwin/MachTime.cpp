#include "Platform/Darwin/MachTime.hpp"

#include "Platform/Concurrency/Clock.hpp"

std::uint64_t mach_absolute_time() {
    return static_cast<std::uint64_t>(Concurrency::ContinuousClock::now().sinceOrigin.count());
}
