#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Simulator {

struct DisplayMode {
    double refreshRate = 60;
    // Pixels per point.
    double backingScaleFactor = 2;
    // The mode's IOKit flags, as the display reports them.
    std::uint32_t ioFlags = 0x3;

    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// One display as the machine keeps it. Frames are in window-server coordinates: origin at the top-left corner of
// the primary display, y growing downwards.
struct Display {
    DisplayID id = 0;
    // The hardware UUID: every display has one, the same on each connection.
    std::string uuid;
    std::string name;
    CGRect bounds;
    DisplayMode mode;
    // The bands that the menu bar (top) and the Dock (bottom, left or right) take from the visible frame.
    double menuBarHeight = 24;
    double dockBottom = 0;
    double dockLeft = 0;
    double dockRight = 0;
    bool builtin = false;
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    bool asleep = false;
    // The display this one mirrors; a mirror shows no desktops of its own.
    std::optional<DisplayID> mirrorOf;
    // Desktops in order, and the one shown now.
    std::vector<SpaceID> spaces;
    SpaceID currentSpace = 0;

    // Drawable: connected, awake.
    bool isActive() const { return !asleep; }
    CGRect visibleBounds() const {
        return CGRectMake(bounds.origin.x + dockLeft, bounds.origin.y + menuBarHeight,
                          bounds.size.width - dockLeft - dockRight, bounds.size.height - menuBarHeight - dockBottom);
    }

    // MARK: Safe area
    // The band at the top that the camera housing takes (0: none).
    double safeAreaTopInset = 0;
};

// A display to connect.
struct DisplaySpec {
    std::optional<DisplayID> id;
    // None (or empty): the one the display's make and serial number give.
    std::optional<std::string> uuid;
    std::string name = "Display";
    CGRect bounds = CGRectMake(0, 0, 1440, 900);
    DisplayMode mode;
    double menuBarHeight = 24;
    double dockBottom = 0;
    bool builtin = false;
    std::uint32_t vendorNumber = 0x610;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    // How many ordinary desktops it starts with (at least one).
    int spaceCount = 1;

    // MARK: Safe area
    double safeAreaTopInset = 0;
};

} // namespace Simulator
