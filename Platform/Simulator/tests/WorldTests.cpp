#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <gtest/gtest.h>

namespace WorldTests {

using namespace Simulator;

TEST(World, DefaultWorldLoads) {
    auto machine = Machine::load(World::defaultWorldURL());
    auto displays = machine->displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_NE(displays[0].bounds.size.height, displays[1].bounds.size.height);
    EXPECT_EQ(machine->spaces(1).size(), 3u);
    EXPECT_EQ(machine->spaces(2).size(), 2u);

    std::vector<std::string> titles;
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.level == kCGNormalWindowLevel && machine->process(window.owner)->isApplication) {
            titles.push_back(window.title);
        }
    }
    std::vector<std::string> expected{"Start Page", "Documentation", "Deskloom — Machine.cpp", "zsh — 80×24",
                                      "ssh build",  "Workspace canvas", "Music",                "MiniPlayer"};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(machine->frontmostApplication(), machine->processForBundleIdentifier("com.apple.Safari"));
    EXPECT_FALSE(machine->processForBundleIdentifier("com.apple.Notes"));
    // Installed bundles read back through the bundle reader.
    auto notes = Foundation::Bundle::atURL(*machine->applicationURL("com.apple.Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->objectForInfoDictionaryKey("LSApplicationCategoryType"),
              Foundation::PropertyListValue("public.app-category.productivity"));
    // The system's own processes are there, System Events installed but not running.
    EXPECT_TRUE(machine->processForBundleIdentifier("com.apple.dock"));
    EXPECT_TRUE(machine->processForBundleIdentifier("com.apple.finder"));
    EXPECT_TRUE(machine->processForBundleIdentifier("com.apple.WindowManager"));
    EXPECT_FALSE(machine->processForBundleIdentifier("com.apple.systemevents"));
    EXPECT_TRUE(machine->applicationURL("com.apple.systemevents"));
}

TEST(World, PlacesWindowsOnTheirDesktops) {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(R"({
      "displays": [{"id": 5, "frame": [[0, 0], [1000, 800]], "desktops": [{}, {"uuid": ""}, {"type": 4}],
                    "currentDesktop": 2}],
      "applications": [{"bundleIdentifier": "com.example.a", "name": "A", "hidden": true,
                        "windows": [{"title": "one", "frame": [[0, 30], [200, 200]], "desktop": 1},
                                    {"title": "all", "frame": [[0, 30], [200, 200]], "allDesktops": true}]}]
    })"));
    auto spaces = machine->spaces(5);
    ASSERT_EQ(spaces.size(), 3u);
    EXPECT_FALSE(spaces[0].uuid.empty());
    EXPECT_TRUE(spaces[1].uuid.empty());
    EXPECT_EQ(spaces[2].type, fullScreenSpaceType);
    EXPECT_EQ(machine->currentSpace(5), spaces[1].id);
    auto pid = *machine->processForBundleIdentifier("com.example.a");
    EXPECT_TRUE(machine->process(pid)->hidden);
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.title == "one") {
            EXPECT_EQ(window.spaces, std::set<SpaceID>{spaces[0].id});
        } else if (window.title == "all") {
            EXPECT_TRUE(window.onAllSpaces);
        }
    }
}

TEST(World, RejectsWhatItCannotPlace) {
    const char* broken[] = {
        R"({"displays": [{"frame": [0, 0, 10, 10]}]})",
        R"({"displays": [{"frame": [[0, 0], [100, 100]]}],
            "applications": [{"bundleIdentifier": "x", "name": "X",
                              "windows": [{"frame": [[0, 0], [10, 10]], "desktop": 3}]}]})",
        R"({"displays": [{"frame": [[0, 0], [100, 100]], "desktops": [{"type": 4}]}]})",
        R"({"applications": [{"name": "Nameless"}]})",
        R"([1, 2])",
    };
    for (const char* text : broken) {
        auto machine = Machine::make();
        EXPECT_THROW(World::load(*machine, nlohmann::json::parse(text)), MachineError) << text;
    }
    auto machine = Machine::make();
    EXPECT_THROW(World::load(*machine, Foundation::URL::fileURLWithPath("/nonexistent/world.json", false)),
                 MachineError);
}

TEST(World, TheCurrentMachineIsTheDefaultWorldUntilOneIsInstalled) {
    Machine::install(nullptr);
    auto fallback = Machine::current();
    EXPECT_EQ(fallback->displays().size(), 2u);
    EXPECT_EQ(Machine::current(), fallback);
    auto own = Machine::make();
    {
        Machine::Installation installation(own);
        EXPECT_EQ(Machine::current(), own);
    }
    EXPECT_EQ(Machine::current(), fallback);
    Machine::install(nullptr);
}

} // namespace WorldTests
