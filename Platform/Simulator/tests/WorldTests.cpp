#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A bad world file is refused in the loader's own words (where the value is and what it must be), never with the
// JSON library's, and nesting too deep to walk is refused as the other stored files are, not followed into a stack
// overflow.
TEST(World, ABadWorldFileIsRefusedInItsOwnWords) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string display = R"({"frame": [[0, 0], [100, 100]]})";
    const Case cases[] = {
        {"nested 10,000 deep", std::string(10'000, '[') + std::string(10'000, ']'), "is not a JSON document"},
        {"nested deep inside", R"({"displays": )" + std::string(10'000, '[') + std::string(10'000, ']') + "}",
         "is not a JSON document"},
        {"cut short", R"({"displays": [)", "is not a JSON document"},
        {"not JSON", "displays: none", "is not a JSON document"},
        {"a NUL byte after it", std::string("{}") + '\0', "is not a JSON document"},
        {"displays not a list", R"({"displays": {"id": 1}})", "world: the world \"displays\" must be a list"},
        {"a display not an object", R"({"displays": [5]})", "world: each of \"displays\" must be an object"},
        {"a frame of text", R"({"displays": [{"frame": [[0, 0], [100, "tall"]]}]})",
         "world: a display's \"frame\" must be a number"},
        {"a display without a frame", R"({"displays": [{"id": 1}]})", "world: a display needs \"frame\""},
        {"a negative display id", R"({"displays": [{"id": -1, "frame": [[0, 0], [100, 100]]}]})",
         "world: a display \"id\" must be a whole number in range"},
        {"a desktop number too large", "{\"displays\": [" + display + "], \"applications\": [{\"bundleIdentifier\": "
                                        "\"a\", \"name\": \"A\", \"windows\": [{\"frame\": [[0, 0], [1, 1]], "
                                        "\"desktop\": 1e308}]}]}",
         "world: each of an application's \"windows\" \"desktop\" must be a whole number in range"},
        {"a name that is a number", R"({"applications": [{"name": 5}]})",
         "world: an application \"name\" must be text"},
        {"a scale that is text", R"({"displays": [{"frame": [[0, 0], [100, 100]], "scale": "2x"}]})",
         "world: a display \"scale\" must be a number"},
        {"frontmost a number", R"({"frontmost": 3})", "world: the world \"frontmost\" must be text"},
        {"settings a list", R"({"settings": []})", "world: \"settings\" must be an object"},
    };
    std::filesystem::path folder = makeTestFolder("worlds").path();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto path = folder / "world.json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << test.text;
        auto machine = Machine::make();
        try {
            World::load(*machine, Foundation::URL::fileURLWithPath(path.string(), false));
            ADD_FAILURE() << "loaded";
        } catch (const MachineError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(test.message), std::string::npos) << message;
            EXPECT_EQ(message.find("[json."), std::string::npos) << message;
        }
    }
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
