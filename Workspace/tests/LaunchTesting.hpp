#pragma once

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <exception>
#include <optional>
#include <string>

// Launching and template scripts: a simulated Mac that serves its control socket (so child processes find its
// stand-in tools) and a fresh temporary folder.
namespace LaunchTesting {

// Two applications: an editor (running, with a New Window command) and a viewer that is not running; this program
// may send both Apple events.
inline constexpr const char* launchWorld = R"({
  "settings": {"automation": {"com.example.editor": "granted", "com.example.viewer": "granted"}},
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [400, 400]], "display": 1}],
     "newWindow": {"title": "Untitled", "frame": [[200, 150], [640, 480]]}},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer", "running": false,
     "newWindow": {"title": "Untitled", "frame": [[300, 200], [500, 400]]}}
  ]
})";

class ServedMachine : public TestSupport::InstalledWorld {
protected:
    explicit ServedMachine(const char* world = launchWorld) : TestSupport::InstalledWorld(world) {
        machine->serveControlSocket();
    }
    ~ServedMachine() override { machine->stopServingControlSocket(); }

    TemplateTesting::TemporaryFolder temporary;
};

// Shared with the capture tests.
using LiveCaptureTesting::failureOf;
using LiveCaptureTesting::isCancellation;

inline std::optional<Workspace::AppOpenNewWindowError> launchError(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const Workspace::AppOpenNewWindowError& launch) {
        return launch;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace LaunchTesting
