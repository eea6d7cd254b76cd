#pragma once

#include "AccessibleMac.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <functional>
#include <string>
#include <vector>

namespace WindowToolsTesting {

// Named after the type its tests exercise; the platform type is `::AXUIElement` in here. The first display is 1000
// points high with a 125-point menu bar, so its visible frame is (0, 0, 1440, 875) in bottom-left coordinates; a
// second display sits to its right. The editor shows "Main" on the first desktop of the first display.
class AXUIElement : public AccessibleMac {
public:
    static constexpr const char* geometryWorld = R"({
      "displays": [
        {"id": 1, "frame": [[0, 0], [1440, 1000]], "menuBarHeight": 125, "desktops": [{}, {}]},
        {"id": 2, "frame": [[1440, 0], [1280, 800]], "menuBarHeight": 24}
      ],
      "applications": [
        {"bundleIdentifier": "com.example.editor", "name": "Editor",
         "windows": [{"title": "Main", "frame": [[100, 200], [600, 400]], "display": 1, "desktop": 1}]}
      ]
    })";

protected:
    AXUIElement() : AccessibleMac(world(geometryWorld)) { editor = pidOf("com.example.editor"); }

    // The attributes written, in order, since the last call.
    std::vector<std::string> writes() {
        std::vector<std::string> names;
        for (const auto& write : machine->accessibilityWrites()) {
            names.push_back(write.attribute);
        }
        machine->clearAccessibilityWrites();
        return names;
    }

    std::shared_ptr<NSScreen> screen(std::size_t index) const { return NSScreen::screens().at(index); }

    // Launches an application with one window and answers the window's element.
    AXUIElementRef launchWithWindow(const std::string& bundleIdentifier, const std::string& title,
                                    CGRect frame = CGRectMake(300, 300, 500, 400)) {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = bundleIdentifier;
        spec.name = title;
        spec.windows = {Simulator::WindowSpec::titled(title, frame)};
        machine->installApplication(spec);
        machine->launchApplicationNow(bundleIdentifier);
        return windowElement(title);
    }

    Simulator::PID editor = 0;
};

} // namespace WindowToolsTesting
