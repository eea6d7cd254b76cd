#pragma once

#include "Platform/Simulator/Model/Display.hpp"

#include <algorithm>
#include <cstddef>

namespace Simulator {

// What plugs a display that was unplugged back in as it was: its number, identity, frame, mode, bands and as many
// desktops as it had.
inline DisplaySpec displaySpecToPlugBack(const Display& display) {
    DisplaySpec spec;
    spec.id = display.id;
    spec.uuid = display.uuid;
    spec.name = display.name;
    spec.bounds = display.bounds;
    spec.mode = display.mode;
    spec.menuBarHeight = display.menuBarHeight;
    spec.dockBottom = display.dockBottom;
    spec.builtin = display.builtin;
    spec.vendorNumber = display.vendorNumber;
    spec.modelNumber = display.modelNumber;
    spec.serialNumber = display.serialNumber;
    spec.spaceCount = static_cast<int>(std::max<std::size_t>(1, display.spaces.size()));
    return spec;
}

} // namespace Simulator
