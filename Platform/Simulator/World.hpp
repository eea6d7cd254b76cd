#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

namespace Simulator {

class Machine;

// A world file describes a Mac to simulate:
//
//   {
//     "settings": {"displaysHaveSeparateSpaces": true, "screenCaptureAllowed": true, "appearance": "light"},
//     "displays": [
//       {"id": 1, "uuid": "…", "name": "Built-in Retina Display", "frame": [[0, 0], [1512, 982]],
//        "scale": 2, "menuBarHeight": 37, "dockHeight": 64, "builtin": true,
//        "desktops": [{"uuid": "…"}, {"uuid": ""}, {"type": 4}], "currentDesktop": 1}
//     ],
//     "applications": [
//       {"bundleIdentifier": "com.apple.Safari", "name": "Safari",
//        "category": "public.app-category.productivity", "running": true, "hidden": false,
//        "launchDuration": 0.6,
//        "windows": [{"title": "Start Page", "frame": [[80, 90], [1100, 760]], "display": 1, "desktop": 1,
//                     "minimized": false, "level": 0, "allDesktops": false}],
//        "newWindow": {"title": "Untitled", "frame": [[120, 110], [1100, 760]]}}
//     ],
//     "frontmost": "com.apple.Safari"
//   }
//
// Frames are window-server rectangles (origin at the top-left of the primary display, y down) written as
// [[x, y], [width, height]]. A display without "uuid" gets the one its make and serial number give, the same
// on every load; a desktop without "uuid" gets a fresh one and one with an empty "uuid" has none. "desktop"
// and "currentDesktop" count a display's desktops from 1. Windows are stacked in the order listed, the first
// of the file in front; the frontmost application's windows then come forward. A display without "desktops"
// starts with one ordinary desktop. "newWindow" is the window the application's New Window command opens;
// without it the application has no such command. A running application's "accessibility" object sets how it
// answers Accessibility: "responseTime" and "hung", the sizes it clamps its windows to ("minimumWindowSize",
// "maximumWindowSize" as [width, height], "keepsWindowsOnScreen"), and its "minimizeDuration" and
// "fullScreenDuration" in seconds. The "appearance" of "settings" is the system's, "light" (the default) or
// "dark". "settings" may hold "automation", the Automation decisions already taken: a target application's
// identifier to "granted" or "denied" (an undecided target shows the consent prompt when the program asks).
// They win over the user's own answers kept from earlier launches (`AutomationConsent::keepDecisionsIn`) for
// the applications they name.
//
// Every window a file describes opens, or the load fails with a message naming the entry ("application 3
// (\"Finder\") window 2 (\"Downloads\")"): a member the loader does not know, a second entry for one application,
// a display or desktop that is not there. An entry for an application the Mac has of its own (Finder) describes
// that application: its windows open in the running process, and without "newWindow" it keeps its own New Window.
class World {
public:
    // Adds the world's displays, desktops, applications and windows to a machine. Throws `MachineError` for a
    // world that cannot be read or names what does not exist.
    static void load(Machine& machine, const Foundation::URL& file);
    static void load(Machine& machine, const nlohmann::json& world);

    // "Platform/Simulator/worlds/default.json" of the source tree.
    static Foundation::URL defaultWorldURL();
};

} // namespace Simulator
