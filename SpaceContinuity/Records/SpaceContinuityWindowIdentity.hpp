#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace SpaceContinuity {

// A window of one process instance: the window number alone could by now name another window, and a pid
// another process, so the owner's start time is part of the identity. Start times compare exactly.
struct SpaceContinuityWindowIdentity {
    CGWindowID windowID = 0;
    std::int32_t ownerPID = 0;
    Foundation::Date processLaunchDate;

    // "windowID: 7, ownerPID: 300, processLaunchDate: 760000000.25" (seconds since 2001).
    std::string description() const;

    friend bool operator==(const SpaceContinuityWindowIdentity&,
                           const SpaceContinuityWindowIdentity&) = default;
};

} // namespace SpaceContinuity

template <> struct std::hash<SpaceContinuity::SpaceContinuityWindowIdentity> {
    std::size_t operator()(const SpaceContinuity::SpaceContinuityWindowIdentity& identity) const noexcept;
};
