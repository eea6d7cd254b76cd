#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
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

// As on a Mac every display has a UUID: one the world names none for gets the one its make and serial number
// give, the same on every load and every connection, never another connected display's.
TEST(World, EveryDisplayHasAUUIDTheSameOnEveryLoad) {
    const auto world = nlohmann::json::parse(R"({"displays": [
      {"id": 1, "frame": [[0, 0], [1000, 800]]},
      {"id": 2, "uuid": "", "frame": [[1000, 0], [800, 600]]},
      {"id": 3, "uuid": "NAMED", "frame": [[1800, 0], [800, 600]]}]})");
    auto uuids = [&] {
        auto machine = Machine::make();
        World::load(*machine, world);
        std::vector<std::string> found;
        for (const auto& display : machine->displays()) {
            found.push_back(display.uuid);
        }
        return found;
    };
    auto first = uuids();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(Foundation::UUID::fromString(first[0])) << first[0];
    EXPECT_TRUE(Foundation::UUID::fromString(first[1])) << first[1];
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[2], "NAMED");
    EXPECT_EQ(uuids(), first);

    auto machine = Machine::make();
    World::load(*machine, world);
    // A second display of the same make and serial number is still told apart.
    DisplaySpec twin;
    twin.serialNumber = machine->display(1)->serialNumber;
    twin.bounds = CGRectMake(-800, 0, 800, 600);
    auto id = machine->connectDisplay(twin);
    EXPECT_EQ(machine->displayForIdentifier(machine->display(id)->uuid), id);
    EXPECT_EQ(machine->displayForIdentifier(first[0]), 1u);
    // Unplugged and plugged in again, the first display has its UUID back.
    machine->disconnectDisplay(1);
    DisplaySpec again;
    again.id = 1;
    machine->connectDisplay(again);
    EXPECT_EQ(machine->display(1)->uuid, first[0]);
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
        {"a display not an object", R"({"displays": [5]})", "world: display 1 must be an object"},
        {"a frame of text", R"({"displays": [{"frame": [[0, 0], [100, "tall"]]}]})",
         "world: display 1 \"frame\" must be a number"},
        {"a display without a frame", R"({"displays": [{"id": 1}]})", "world: display 1 needs \"frame\""},
        {"a negative display id", R"({"displays": [{"id": -1, "frame": [[0, 0], [100, 100]]}]})",
         "world: display 1 \"id\" must be a whole number in range"},
        {"a desktop number too large", "{\"displays\": [" + display + "], \"applications\": [{\"bundleIdentifier\": "
                                        "\"a\", \"name\": \"A\", \"windows\": [{\"frame\": [[0, 0], [1, 1]], "
                                        "\"desktop\": 1e308}]}]}",
         "world: application 1 (\"A\") window 1 \"desktop\" must be a whole number in range"},
        {"a name that is a number", R"({"applications": [{"name": 5}]})",
         "world: application 1 \"name\" must be text"},
        {"a scale that is text", R"({"displays": [{"frame": [[0, 0], [100, 100]], "scale": "2x"}]})",
         "world: display 1 \"scale\" must be a number"},
        {"frontmost a number", R"({"frontmost": 3})", "world: the world \"frontmost\" must be text"},
        {"settings a list", R"({"settings": []})", "world: \"settings\" must be an object"},
        {"an appearance System Settings lacks", R"({"settings": {"appearance": "auto"}})",
         "world: settings.appearance must be \"light\" or \"dark\""},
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

// Finder's windows on two displays (Finder already runs on every Mac) and six minimised windows of one
// application, four of them alike in title and frame.
inline constexpr const char* finderAndMinimisedWorld = R"({
  "displays": [
    {"id": 1, "frame": [[0, 0], [1440, 900]], "desktops": [{}, {}], "currentDesktop": 1},
    {"id": 2, "frame": [[1440, 0], [1280, 800]], "desktops": [{}], "currentDesktop": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.apple.finder", "name": "Finder",
     "windows": [{"title": "Downloads", "document": "Users/person/Downloads/", "frame": [[100, 100], [700, 450]],
                  "display": 1, "desktop": 1},
                 {"title": "Documents", "frame": [[200, 150], [700, 450]], "display": 1, "desktop": 2},
                 {"title": "Projects", "frame": [[1500, 100], [700, 450]], "display": 2, "desktop": 1,
                  "minimized": true}]},
    {"bundleIdentifier": "com.example.textedit", "name": "TextEdit",
     "windows": [{"title": "Untitled", "frame": [[300, 200], [500, 400]], "display": 1, "desktop": 1, "minimized": true},
                 {"title": "Untitled", "frame": [[300, 200], [500, 400]], "display": 1, "desktop": 1, "minimized": true},
                 {"title": "Untitled", "frame": [[300, 200], [500, 400]], "display": 1, "desktop": 2, "minimized": true},
                 {"title": "Untitled", "frame": [[1600, 200], [500, 400]], "display": 2, "desktop": 1, "minimized": true},
                 {"title": "Notes", "frame": [[320, 220], [500, 400]], "display": 1, "desktop": 1, "minimized": true},
                 {"title": "Letter", "frame": [[1620, 220], [500, 400]], "display": 2, "desktop": 1, "minimized": true}]}
  ],
  "frontmost": "com.example.textedit"
})";

TEST(World, EveryWindowItDescribesOpensFinderAndMinimisedOnesToo) {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(finderAndMinimisedWorld));
    auto finder = machine->processForBundleIdentifier("com.apple.finder");
    auto textEdit = machine->processForBundleIdentifier("com.example.textedit");
    ASSERT_TRUE(finder && textEdit);
    std::vector<std::string> finderTitles;
    std::vector<std::string> minimised;
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.owner == *finder && window.level == kCGNormalWindowLevel) {
            finderTitles.push_back(window.title + (window.minimized ? " (minimised)" : ""));
            // On the desktop its entry names.
            auto display = window.bounds.origin.x >= 1440 ? 2u : 1u;
            auto desktop = window.title == "Documents" ? 1u : 0u;
            EXPECT_EQ(window.spaces, std::set<SpaceID>{machine->spaces(display)[desktop].id}) << window.title;
        } else if (window.owner == *textEdit && window.minimized) {
            minimised.push_back(window.title);
        }
    }
    EXPECT_EQ(finderTitles, (std::vector<std::string>{"Downloads", "Documents", "Projects (minimised)"}));
    // A window shows its folder, which is on the startup disk; Finder keeps its own New Finder Window.
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.title == "Downloads") {
            auto folder = machine->root().appendingPathComponent("Users/person/Downloads", true);
            EXPECT_EQ(window.document, folder.standardized().absoluteString());
            EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
        } else if (window.title == "Documents") {
            EXPECT_EQ(window.document, std::nullopt);
        }
    }
    auto newWindow = machine->newWindowOf("com.apple.finder");
    ASSERT_TRUE(newWindow);
    EXPECT_EQ(newWindow->title, "Recents");
    EXPECT_EQ(minimised,
              (std::vector<std::string>{"Untitled", "Untitled", "Untitled", "Untitled", "Notes", "Letter"}));
    // Finder's bundle is still the system's one, now with the world's windows: a relaunch opens them again.
    EXPECT_EQ(machine->applicationURL("com.apple.finder")->path().find("/Applications/"), std::string::npos);
    machine->killProcess(*finder);
    auto relaunched = machine->launchApplicationNow("com.apple.finder");
    int reopened = 0;
    for (const auto& window : machine->windowsFrontToBack()) {
        reopened += window.owner == relaunched && window.level == kCGNormalWindowLevel ? 1 : 0;
    }
    EXPECT_EQ(reopened, 3);
}

// What a loader cannot take fails the load, naming the entry, rather than loading a world with less in it.
TEST(World, AnEntryItCannotTakeFailsTheLoadNamingIt) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a misspelt member of a window",
         R"({"displays": [{"frame": [[0, 0], [800, 600]]}],
             "applications": [{"bundleIdentifier": "com.example.a", "name": "A",
                               "windows": [{"title": "One", "frame": [[0, 30], [200, 200]]},
                                           {"title": "Two", "frame": [[0, 30], [200, 200]], "minimised": true}]}]})",
         "world: application 1 (\"A\") window 2 (\"Two\") has \"minimised\""},
        {"an application described twice",
         R"({"applications": [{"bundleIdentifier": "com.example.a", "name": "A"},
                              {"bundleIdentifier": "com.example.a", "name": "A",
                               "windows": [{"frame": [[0, 30], [200, 200]]}]}]})",
         "world: application 2 (\"A\") describes com.example.a again"},
        {"a window on a display the world lacks",
         R"({"displays": [{"id": 1, "frame": [[0, 0], [800, 600]]}],
             "applications": [{"bundleIdentifier": "com.example.a", "name": "A",
                               "windows": [{"title": "Far", "frame": [[0, 30], [200, 200]], "display": 3}]}]})",
         "world: application 1 (\"A\") window 1 (\"Far\") names display 3"},
        {"a window on a desktop the display lacks",
         R"({"displays": [{"id": 1, "frame": [[0, 0], [800, 600]]}],
             "applications": [{"bundleIdentifier": "com.example.a", "name": "A",
                               "windows": [{"title": "Far", "frame": [[0, 30], [200, 200]], "display": 1, "desktop": 2}]}]})",
         "world: application 1 (\"A\") window 1 (\"Far\") names desktop 2 of display 1, which has 1"},
        {"a misspelt member of an application",
         R"({"applications": [{"bundleIdentifier": "com.example.a", "name": "A", "window": []}]})",
         "world: application 1 (\"A\") has \"window\""},
        {"a misspelt member of a display",
         R"({"displays": [{"name": "Wide", "frame": [[0, 0], [800, 600]], "current": 1}]})",
         "world: display 1 (\"Wide\") has \"current\""},
        {"a misspelt member of a desktop",
         R"({"displays": [{"frame": [[0, 0], [800, 600]], "desktops": [{}, {"kind": 4}]}]})",
         "world: display 1 desktop 2 has \"kind\""},
        {"a misspelt member of the world", R"({"application": []})", "world: the world has \"application\""},
        {"a misspelt member of the settings", R"({"settings": {"separateSpaces": false}})",
         "world: \"settings\" has \"separateSpaces\""},
        {"a misspelt member of an application's accessibility",
         R"({"applications": [{"bundleIdentifier": "com.example.a", "name": "A", "accessibility": {"slow": true}}]})",
         "world: application 1 (\"A\") \"accessibility\" has \"slow\""},
        {"Finder under another name",
         R"({"applications": [{"bundleIdentifier": "com.apple.finder", "name": "Files"}]})",
         "world: application 1 (\"Files\") is com.apple.finder, which this Mac has as \"Finder\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto machine = Machine::make();
        try {
            World::load(*machine, nlohmann::json::parse(test.text));
            ADD_FAILURE() << "loaded";
        } catch (const MachineError& error) {
            std::string message = error.what();
            EXPECT_EQ(message.find(test.message), 0u) << message;
        }
    }
}

TEST(World, TheSettingsChooseTheSystemAppearanceLightUnlessSaid) {
    struct Case {
        const char* world;
        Machine::Appearance appearance;
    };
    for (const auto& test : {Case{R"({"settings": {"appearance": "dark"}})", Machine::Appearance::dark},
                             Case{R"({"settings": {"appearance": "light"}})", Machine::Appearance::light},
                             Case{R"({"settings": {}})", Machine::Appearance::light}}) {
        SCOPED_TRACE(test.world);
        auto machine = Machine::make();
        World::load(*machine, nlohmann::json::parse(test.world));
        EXPECT_EQ(machine->appearance(), test.appearance);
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
