#pragma once

#include "WindowTools/Processes/ProcessStartTime.hpp"
#include "WindowTools/Support/Hasher.hpp"

#include <cstdint>

namespace WindowTools {

// One launch of a process: its pid and its start time as the kernel reports it.
struct PIDProcessIdentity {
    std::int32_t pid = 0;
    std::uint64_t startTimeSeconds = 0;
    std::uint64_t startTimeMicroseconds = 0;

    ProcessStartTime startTime() const {
        return ProcessStartTime::fromKernel(startTimeSeconds, startTimeMicroseconds);
    }

    friend bool operator==(const PIDProcessIdentity&, const PIDProcessIdentity&) = default;
};

} // namespace WindowTools

template <> struct std::hash<WindowTools::PIDProcessIdentity> {
    std::size_t operator()(const WindowTools::PIDProcessIdentity& identity) const noexcept {
        WindowTools::Hasher hasher;
        hasher.combine(identity.pid);
        hasher.combine(identity.startTimeSeconds);
        hasher.combine(identity.startTimeMicroseconds);
        return hasher.finalize();
    }
};
