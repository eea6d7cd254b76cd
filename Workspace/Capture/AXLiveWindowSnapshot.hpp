#pragma once

#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Workspace {

// One live window as capture sees it: its window-list geometry and title, the same window in recorded form, its
// desktop and the launch date of its process. Never stored.
struct AXLiveWindowSnapshot {
    CGWindowID windowID = 0;
    // The window-list bounds: global, top-left origin, y downwards.
    CGRect frame = CGRectZero;
    std::optional<std::string> title;
    // What a recording stores.
    AXWindowSnapshot snapshot;
    // The desktop's Space key; may be absent while `spaceID` is known.
    std::optional<std::string> spaceUUID;
    std::optional<std::uint64_t> spaceID;
    std::optional<Foundation::Date> processLaunchDate;

    static AXLiveWindowSnapshot fromWindowInfo(const WindowTools::CGWindowInfo& windowInfo, AXWindowSnapshot snapshot,
                                               std::optional<std::string> spaceUUID,
                                               std::optional<std::uint64_t> spaceID,
                                               std::optional<Foundation::Date> processLaunchDate);

    // Dated now when the launch date is unknown, so that it fails every identity check.
    WindowIdentity identity() const;

    // Judged on the recorded form (its frame and display) and a known desktop (an empty key counts as known).
    bool hasResolvedPlacement() const;
    bool isResolvedRegularWindow() const;
    bool isVisibleResolvedRegularWindow() const;
    bool isResolvedFullScreenWindow() const;
    bool isVisibleResolvedFullScreenWindow() const;

    // The frame compares as a rectangle.
    friend bool operator==(const AXLiveWindowSnapshot& a, const AXLiveWindowSnapshot& b);
};

} // namespace Workspace

template <> struct std::hash<Workspace::AXLiveWindowSnapshot> {
    std::size_t operator()(const Workspace::AXLiveWindowSnapshot& snapshot) const noexcept;
};
