#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <set>

namespace Simulator {

// What Mission Control shows while it is open.
enum class MissionControlMode {
    // Every window of the current desktops.
    allWindows,
    // The front application's windows.
    frontWindows,
    // The desktop, with the windows pushed aside.
    desktop,
};

// How Mission Control's controls in the Dock's Accessibility tree look and behave.
struct MissionControlBehaviour {
    // A press of a display's add-desktop button adds this many ordinary desktops to it, this long after the press.
    int desktopsPerPress = 1;
    Concurrency::Duration addDesktopDelay = Concurrency::milliseconds(400);
    // Displays whose add-desktop button is disabled (a press is refused).
    std::set<DisplayID> disabledAddButtons;
    // Displays whose group carries no "AXDisplayID"; it is known by its position and size alone.
    std::set<DisplayID> groupsWithoutDisplayID;
    // False: the display groups sit directly under the Dock's application element, without the "mc" container.
    bool groupsInContainer = true;
    // Escape posted to the system leaves it open.
    bool ignoresEscape = false;
    // False: it opens without display groups (the container alone, when there is one).
    bool displayGroupsAppear = true;
};

} // namespace Simulator
