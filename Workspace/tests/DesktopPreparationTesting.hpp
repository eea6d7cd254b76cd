/*
 * Gives desktop-preparation tests a two-display Mac and counters for what an operation did to it.
 * A test adjusts Mission Control or the Accessibility permission first, runs the operation, then
 * compares desktops, key presses, openings and bridge calls. The counters read the machine's
 * running logs, so they cover its whole life so far.
 */
#pragma once

#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceSpaceMCCreator.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <algorithm>
#include <string>

// Two displays for adding and removing desktops: A holds two desktops and a full-screen Space after them, B one
// desktop. Mission Control is opened through its application and closed with Escape.
namespace DesktopPreparationTesting {

using namespace LiveCaptureTesting;
using CreationError = Workspace::WorkspaceDesktopManager::CreationError;

// By the count below A starts with 2 desktops and B with 1: A-FULL has type 4 and is left out. B
// begins at x 1440, right where A ends.
inline const char* desktopsWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "A1"}, {"uuid": "A2"}, {"uuid": "A-FULL", "type": 4}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}]}
  ]
})";

class DesktopsMac : public LiveMac {
protected:
    DesktopsMac() : LiveMac(desktopsWorld) {}

    // The identifier must name a display of this machine, because the lookup result is used
    // without a check.
    int ordinaryDesktops(const std::string& displayIdentifier) const {
        auto display = machine->displayForIdentifier(displayIdentifier);
        auto spaces = machine->spaces(*display);
        return static_cast<int>(std::count_if(spaces.begin(), spaces.end(),
                                              [](const Simulator::Space& space) { return space.type == 0; }));
    }
    long escapesPosted() const {
        auto events = machine->postedEvents();
        return std::count_if(events.begin(), events.end(), [](const Simulator::SyntheticEvent& event) {
            // 53 is the key code of Escape. Counting key-down events alone makes one press, down
            // and up, count once.
            return event.type == kCGEventKeyDown && event.keyCode == 53;
        });
    }
    long missionControlOpenings() const {
        auto openings = machine->applicationOpenings();
        return std::count_if(openings.begin(), openings.end(), [](const Simulator::Machine::ApplicationOpening& opening) {
            return opening.path == Simulator::Machine::missionControlApplicationPath;
        });
    }
    long bridgeCreations() const {
        auto calls = machine->skyLight().callLog();
        return std::count(calls.begin(), calls.end(), std::string("SLSBridgedSpaceCreateOperation"));
    }
    void changeMissionControl(const std::function<void(Simulator::MissionControlBehaviour&)>& change) {
        auto behaviour = machine->missionControlBehaviour();
        // Changes a copy and hands it back whole, so settings the callback leaves alone keep their
        // values.
        change(behaviour);
        machine->setMissionControlBehaviour(behaviour);
    }
    void setTrusted(bool trusted) {
        auto settings = machine->settings();
        settings.accessibilityTrusted = trusted;
        machine->setSettings(settings);
    }
    Workspace::WorkspaceSpaceMCCreator::CurrentCount counter(std::string displayIdentifier) {
        // Counts afresh at each call, so it sees desktops added meanwhile. It holds the fixture by
        // pointer and must not outlive it.
        return [this, displayIdentifier] { return ordinaryDesktops(displayIdentifier); };
    }
};

// The desktop error an operation ended with, or none.
inline std::optional<CreationError> creationErrorOf(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const CreationError& creation) {
        return creation;
    } catch (...) {
    }
    // Reached with no error and also with an error of another type, so an empty result does not
    // prove success.
    return std::nullopt;
}

} // namespace DesktopPreparationTesting
