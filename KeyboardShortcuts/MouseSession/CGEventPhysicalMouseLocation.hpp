#pragma once

#include "Platform/CoreGraphics/CGEvent.hpp"

#include <optional>

namespace KeyboardShortcuts {

// Where the pointer really is, as the mouse-session tap last saw it in an event this process did not post.
namespace CGEventPhysicalMouseLocation {

struct State {
    // Screen coordinates (origin at the bottom-left of the main display).
    std::optional<CGPoint> cocoaLocation;
    std::optional<CGEventTimestamp> lastEventTimestamp;
};

// The recorded location, or else the system's pointer location.
CGPoint current();
State state();
// Takes one event the tap saw: recorded unless this process posted it or its timestamp is the one recorded.
void record(const CGEventRef& event);
// The state as the process starts with it.
void resetForTesting();

} // namespace CGEventPhysicalMouseLocation

} // namespace KeyboardShortcuts
