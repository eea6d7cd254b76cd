#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <gtest/gtest.h>

namespace WindowToolsTesting {

// Each test gets a Mac of its own and the window-server bridge as a fresh process would find it. Notifications an
// earlier test's Mac left on the main queue are delivered before, and this one's after, so none reaches another
// test's observers (pids repeat from one Mac to the next).
class SimulatedMac : public ::testing::Test {
protected:
    explicit SimulatedMac(std::shared_ptr<Simulator::Machine> mac = Simulator::Machine::make())
        : machine((Concurrency::MainActor::shared().drain(), std::move(mac))), installation(machine) {
        WindowTools::SkyLightUtils::resetForTesting();
        forgetProcesses();
    }
    ~SimulatedMac() override {
        Concurrency::MainActor::shared().drain();
        // A desktop change schedules the shared desktops cache's refresh; it must not outlive this Mac (at the
        // end of the run it would read the machine while the process exits).
        WindowTools::DisplaySpacesCache::shared().cancelPendingRefresh();
        WindowTools::SkyLightUtils::resetForTesting();
    }

    // The process caches hold an earlier Mac's processes: its pids, launched at the same virtual instant, would
    // read as this Mac's.
    static void forgetProcesses() {
        auto cache = WindowTools::PIDApplicationCache::shared();
        cache->executableURLCache.removeAll();
        cache->pidBundleIdentifierCache.removeAll();
        cache->runningApplicationCache.removeAll();
    }

    static std::shared_ptr<Simulator::Machine> world(const char* json) {
        auto made = Simulator::Machine::make();
        Simulator::World::load(*made, nlohmann::json::parse(json));
        return made;
    }

    Simulator::PID startProcess(const std::string& name, Simulator::PID parent = 1, bool application = false) {
        Simulator::ProcessSpec spec;
        spec.name = name;
        spec.executablePath = "/usr/local/bin/" + name;
        spec.parent = parent;
        spec.isApplication = application;
        return machine->startProcess(spec);
    }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

// Two displays of different heights, each with two desktops, and one application with windows on both.
inline const char* twoDisplayWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, -180], [1920, 1080]],
     "desktops": [{"uuid": "SPACE-B1"}, {"uuid": ""}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor", "category": "public.app-category.productivity",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Other desktop", "frame": [[120, 120], [600, 400]], "display": 1, "desktop": 2},
                 {"title": "External", "frame": [[1500, 0], [800, 600]], "display": 2, "desktop": 1}]}
  ]
})";

// Two displays: the first holds A1, a full-screen desktop and A2; the second only B1.
inline const char* fullScreenDesktopsWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "A1"}, {"uuid": "A-FULL", "type": 4}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}]}
  ]
})";

} // namespace WindowToolsTesting
