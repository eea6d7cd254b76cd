#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Grantly {

inline constexpr std::string_view systemSettingsBundleIdentifier = "com.apple.systempreferences";

// The System Settings window the card follows: the largest ordinary window (layer 0, wider than 320 and taller
// than 240 points) of System Settings while it is the frontmost application.
struct SettingsWindowSnapshot {
    std::int32_t pid = 0;
    // Screen coordinates (origin at the bottom left of the primary screen).
    CGRect frame{};
    // The visible frame of the screen the window is on.
    CGRect visibleFrame{};

    friend bool operator==(const SettingsWindowSnapshot&, const SettingsWindowSnapshot&) = default;

    static constexpr double minimumWidth = 320;
    static constexpr double minimumHeight = 240;

    // Nothing while another application is in front, or System Settings shows no qualifying window.
    static std::optional<SettingsWindowSnapshot> current();
    // One entry of the window list, when it is a qualifying window of `owner`.
    static std::optional<SettingsWindowSnapshot> fromWindowInfo(const CFValue& windowInfo, std::int32_t owner);
    // Window-list bounds (top-left origin on the primary display) to a screen frame, with the visible frame of the
    // screen whose display it overlaps most.
    struct Converted {
        CGRect frame{};
        CGRect visibleFrame{};
    };
    static Converted convertWindowBounds(CGRect bounds);
};

} // namespace Grantly
