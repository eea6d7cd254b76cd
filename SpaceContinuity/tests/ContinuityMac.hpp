#pragma once

#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"
#include "SpaceContinuity/tests/LogLines.hpp"
#include "SpaceContinuity/tests/Printers.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace SpaceContinuityTesting {

// Two displays: the built-in one (menu bar 24, Dock 60) with A1, a full-screen desktop and A2; an external
// one with B1 and a desktop without a UUID. The editor has two windows on A1 (one hanging over the left edge)
// and one on B1; the viewer one on A1.
inline const char* continuityWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "A1"}, {"uuid": "A-FULL", "type": 4}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}, {"uuid": ""}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Main", "frame": [[144, 126], [720, 408]], "display": 1, "desktop": 1},
                 {"title": "Notes", "frame": [[-144, 24], [288, 204]], "display": 1, "desktop": 1},
                 {"title": "External", "frame": [[1500, 100], [800, 600]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Photo", "frame": [[200, 300], [400, 300]], "display": 1, "desktop": 1}]}
  ]
})";

// A simulated Mac of that world with the continuity system over it.
class ContinuityMac : public WindowToolsTesting::SimulatedMac {
protected:
    explicit ContinuityMac(const char* json = continuityWorld) : SimulatedMac(world(json)) {}

    Simulator::PID pidOf(const std::string& bundleIdentifier) const {
        return *machine->processForBundleIdentifier(bundleIdentifier);
    }
    Simulator::WindowID windowTitled(const std::string& title) const {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == title) {
                return window.id;
            }
        }
        ADD_FAILURE() << "no window " << title;
        return 0;
    }
    // By Space key: a desktop without a UUID is named by its id.
    std::uint64_t spaceID(const std::string& uuid) const {
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                if (space.uuid.empty() ? uuid == "space-id:" + std::to_string(space.id)
                                       : space.uuid == uuid) {
                    return space.id;
                }
            }
        }
        ADD_FAILURE() << "no desktop " << uuid;
        return 0;
    }
    // The window as a capture names it now.
    SpaceContinuity::SpaceContinuityWindowIdentity identity(Simulator::WindowID window) const {
        auto owner = machine->window(window)->owner;
        return {window, owner, *WindowTools::processStartDate(owner)};
    }
    // Runs `change` when `name` is called for the `nth` time from now (1 is the next call).
    void atCall(const std::string& name, int nth, std::function<void()> change) {
        if (nth <= 1) {
            machine->skyLight().runAtNextCall(name, std::move(change));
            return;
        }
        machine->skyLight().runAtNextCall(name, [this, name, nth, change] { atCall(name, nth - 1, change); });
    }
    // Whether any window-server call made since the log held `count` calls names `name`.
    bool calledSince(std::size_t count, const std::string& name) const {
        auto log = machine->skyLight().callLog();
        return std::any_of(log.begin() + static_cast<std::ptrdiff_t>(std::min(count, log.size())), log.end(),
                           [&](const std::string& call) { return call.find(name) != std::string::npos; });
    }
    // The screens as the host describes them to a freeze, in the window server's coordinates.
    std::vector<SpaceContinuity::SpaceContinuityRecording::Screen> screens() const {
        std::vector<SpaceContinuity::SpaceContinuityRecording::Screen> result;
        for (const auto& display : machine->screens()) {
            result.push_back(
                {Simulator::Machine::displayIdentifier(display), display.bounds, display.visibleBounds()});
        }
        return result;
    }
    // Runs an asynchronous body on the virtual clock.
    template <class Body> static auto run(Body body) {
        return Concurrency::TestRuntime::run(std::move(body));
    }

    std::shared_ptr<SpaceContinuity::SkyLightSpaceContinuitySystem> system =
        std::make_shared<SpaceContinuity::SkyLightSpaceContinuitySystem>();
};

} // namespace SpaceContinuityTesting
