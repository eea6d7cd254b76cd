#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <functional>

namespace Workspace {

// The key of a live window. Window numbers and process ids are reused, so a window is the same window only while
// its number, its process and that process's launch date all stay the same.
struct WindowIdentity {
    CGWindowID windowID = 0;
    std::int32_t pid = 0;
    Foundation::Date processLaunchDate;

    // The launch date of the process that has `pid` now, or the current time when it cannot be read (such an
    // identity fails every identity check).
    static WindowIdentity current(CGWindowID windowID, std::int32_t pid);

    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

} // namespace Workspace

template <> struct std::hash<Workspace::WindowIdentity> {
    std::size_t operator()(const Workspace::WindowIdentity& identity) const noexcept;
};
