#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

// A simulated Mac loaded from a world description and installed for one test. Whatever an earlier test left on
// the main queue runs before, and this test's leftovers after, so no event reaches another test's observers.
class InstalledWorld : public ::testing::Test {
protected:
    explicit InstalledWorld(const char* world)
        : machine((Concurrency::MainActor::shared().drain(), Simulator::Machine::make())), installation(machine) {
        Simulator::World::load(*machine, nlohmann::json::parse(world));
    }
    ~InstalledWorld() override { Concurrency::MainActor::shared().drain(); }

    // A click at a point in window-server coordinates, delivered to the main thread's observers.
    void clickAt(CGFloat x, CGFloat y) {
        machine->input().click(CGPointMake(x, y));
        Concurrency::MainActor::shared().drain();
    }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

// One display of 1440 × 900 points with an editor's window at (100, 100, 400, 400) in window-server coordinates.
inline constexpr const char* editorWorld = R"({
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
  "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor",
                    "windows": [{"title": "Doc", "frame": [[100, 100], [400, 400]], "display": 1}]}]
})";

} // namespace TestSupport
