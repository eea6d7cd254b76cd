#include "Deskloom/tests/DeskloomAppDriving.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The program as a whole on the simulated Mac: a second start beside a running one, a restart the person asks for,
// what they set that must outlive a start, the displays its windows open on, and the system's consent prompt its
// own scripts wait for.
namespace DeskloomAppShellTests {

using namespace DeskloomAppDriving;
using nlohmann::json;

// One person's folders and the world their Mac is loaded from: a copy of a shipped world, changed for the test.
struct Desk {
    std::string home;
    std::string data;
    std::string world;

    Desk(const std::string& label, bool returning, const std::string& worldFile,
         const std::function<void(json&)>& change = {}) {
        auto folder = makeTestFolder(label).path();
        home = folder + "/home";
        data = folder + "/data";
        world = folder + "/world.json";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(data);
        if (returning) {
            finishOnboarding(home);
        }
        std::ifstream shipped(worldFile);
        auto loaded = json::parse(shipped);
        if (change) {
            change(loaded);
        }
        std::ofstream(world) << loaded.dump(1);
    }
    Launch launch() const { return Launch{home, data, world, true}; }
};

std::string shippedWorld(const char* name) {
    return std::string(CoreSupport::BuildPaths::simulatorWorldsFolder()) + "/" + name;
}

// The test's hands: a step that goes wrong fails the test, and the screens at a named step are kept as a picture in
// the build folder.
class Witness : public Hands {
public:
    Witness(const MachineClient& machine, const std::string& scenario)
        : Hands(machine),
          pictures_(std::string(CoreSupport::BuildPaths::testOutputFolder()) + "/DeskloomApp/" + scenario + "/") {
        std::filesystem::create_directories(pictures_);
    }
    void noteFailure(const std::string& what) const override { ADD_FAILURE() << what; }
    void picture(const std::string& step) override {
        auto reply = machine_.call("capture", {pictures_ + step + ".png", "0.5"});
        EXPECT_EQ(reply.status, 0) << "no picture of " << step << ": " << reply.errors;
    }

private:
    std::string pictures_;
};

// The display whose frame holds the middle of an element or window.
int displayHolding(const MachineClient& machine, const json& shown) {
    auto middle = MachineClient::centre(shown);
    for (const auto& display : machine.read("displays")) {
        const auto& frame = display.at("frame");
        double x = frame.at("x").get<double>(), y = frame.at("y").get<double>();
        if (middle.x >= x && middle.x < x + frame.at("width").get<double>() && middle.y >= y &&
            middle.y < y + frame.at("height").get<double>()) {
            return display.at("id").get<int>();
        }
    }
    return 0;
}

// A click on Deskloom's item in the menu bar of `display`; false when that menu bar shows none.
bool clickStatusItemOn(const MachineClient& machine, int display) {
    for (const auto& item : machine.find("AXMenuBarItem", "Deskloom")) {
        if (displayHolding(machine, item) == display) {
            machine.click(MachineClient::centre(item));
            return true;
        }
    }
    return false;
}

// Deskloom's item in the menu bar of `display`, clicked: its panel opens.
bool openStatusMenuOn(const MachineClient& machine, const Hands& hands, int display) {
    return clickStatusItemOn(machine, display) && hands.element("AXStaticText", "Quit").has_value();
}

// Every file below a folder with its size and time of change: what a running Mac keeps on its startup disk.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> filesBelow(const std::string& folder) {
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
        }
    }
    return files;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The value a check box of that title shows ("1" ticked), on the first one found.
std::string checkBoxValue(const Hands& hands, const std::string& title) {
    auto box = hands.element("AXCheckBox", title);
    return box ? box->value("value", std::string()) : std::string("none");
}

// Settings → General, through the status item's panel and Manage Workspaces' Preferences.
bool openGeneralSettings(const MachineClient& machine, const Hands& hands) {
    return openStatusMenuOn(machine, hands, 1) && hands.click("AXStaticText", "Settings...") &&
           hands.element("AXWindow", "Manage Workspaces") && hands.click("AXStaticText", "Preferences") &&
           hands.click("AXStaticText", "General");
}

// Ends a program that is not the test's child (a restart started it): SIGTERM, then its end is waited for.
bool endProgram(int pid) {
    int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended < 0) {
        return false;
    }
    ::kill(pid, SIGTERM);
    pollfd entry{ended, POLLIN, 0};
    bool gone = ::poll(&entry, 1, hangBoundMilliseconds) > 0;
    if (!gone) {
        ::kill(pid, SIGKILL);
    }
    ::close(ended);
    return gone;
}

// A new user gets started (onboarding with "Launch at login" ticked, "Get Started"); the same person starts
// Deskloom again: the second start says it is already running and changes nothing of the first one's Mac (no file
// of its startup disk written or removed, no folder beside it), and the first goes on recording and restoring on
// it. Then the person chooses English in Settings → General and "Restart Deskloom": the program ends, starts again
// by itself on the same world, and shows English, the login item ticked and the recorded workspace.
TEST(DeskloomApp, ASecondStartLeavesTheMacAloneAndARestartComesBackWithWhatThePersonSet) {
    Desk desk("app-shell-restart", false, endToEndWorld());
    RunningApp first(desk.launch());
    int restarted = 0;
    try {
        MachineClient machine(first.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10)) << first.errorText();
        Witness person(machine, "shell-restart");
        EXPECT_EQ(checkBoxValue(person, "Launch at login"), "1") << "onboarding's choice starts ticked";
        ASSERT_TRUE(person.click("AXButton", "Get Started"));
        ASSERT_TRUE(person.element("AXWindow", "Manage Workspaces"));

        const auto simulator = desk.data + "/deskloom-simulator";
        const auto besideTheDisk = entriesOf(simulator);
        const auto disk = filesBelow(simulator + "/mac-0");
        ASSERT_FALSE(disk.empty());
        {
            RunningApp second(desk.launch());
            EXPECT_EQ(second.exitStatus(), 0) << second.errorText();
            EXPECT_NE(second.errorText().find("Deskloom is already running."), std::string::npos)
                << second.errorText();
        }
        EXPECT_EQ(entriesOf(simulator), besideTheDisk);
        EXPECT_EQ(filesBelow(simulator + "/mac-0"), disk) << "the second start changed the running Mac's disk";

        // The first goes on: a workspace recorded, a window moved, the workspace restored.
        ASSERT_TRUE(person.openCreatePanel());
        ASSERT_TRUE(person.createWorkspace());
        machine.read("keys", {"press", "w", "command"});
        person.settle();
        auto editor = machine.windowsOf("com.example.app.editor").front();
        machine.read("window", {"move", std::to_string(editor.at("id").get<int>()), "420", "300"});
        person.settle();
        ASSERT_TRUE(startRestore(machine, person, "New workspace"));
        EXPECT_TRUE(watchRestoreOverlay(machine, person));
        auto restored = machine.windowsOf("com.example.app.editor").front();
        EXPECT_EQ(restored.at("frame"), editor.at("frame")) << "the moved window is not back";
        for (const auto& [file, kept] : disk) {
            EXPECT_TRUE(std::filesystem::exists(file)) << file << " is gone from the running Mac's disk";
        }

        // The language: the picker's menu opened with a click and English chosen from it with the keys.
        ASSERT_TRUE(openGeneralSettings(machine, person));
        EXPECT_EQ(checkBoxValue(person, "Launch at login"), "1");
        auto picker = person.element("AXPopUpButton", "*");
        ASSERT_TRUE(picker);
        machine.click(MachineClient::centre(*picker));
        machine.read("keys", {"press", "down"});
        machine.read("keys", {"press", "return"});
        person.settle();
        ASSERT_TRUE(person.element("AXStaticText", "Restart Required"));
        person.picture("restart-required");
        machine.click(MachineClient::centre(*person.element("AXButton", "Restart Deskloom")));
        try {
            machine.call("wait", {"idle", "10"});
        } catch (const std::exception&) {
            // The program ended meanwhile, and its socket with it.
        }
        EXPECT_EQ(first.exitStatus(), 0) << first.errorText();

        MachineClient again(first.nextControlSocket());
        ASSERT_TRUE(again.wait("idle", 10)) << "nothing started again\n" << first.errorText();
        Witness restartedPerson(again, "shell-restarted");
        restarted = restartedPerson.hostPID();
        EXPECT_NE(restarted, first.pid());
        ASSERT_TRUE(openGeneralSettings(again, restartedPerson));
        restartedPerson.picture("general");
        EXPECT_TRUE(restartedPerson.element("AXPopUpButton", "English")) << "not in the chosen language";
        EXPECT_EQ(checkBoxValue(restartedPerson, "Launch at login"), "1") << "the login item was not kept";
        again.read("keys", {"press", "w", "command"});
        restartedPerson.settle();
        // The panel lists the workspace above its own "New workspace" action.
        ASSERT_TRUE(openStatusMenuOn(again, restartedPerson, 1));
        EXPECT_EQ(again.find("AXStaticText", "New workspace").size(), 2u) << "the workspace is not listed";
        // The same world again: its applications' windows where the world puts them.
        EXPECT_EQ(again.windowsOf("com.example.app.").size(), 4u);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what() << "\n" << first.errorText();
    }
    if (restarted != 0) {
        EXPECT_TRUE(endProgram(restarted)) << first.errorText();
    }
}

// The end-to-end world with a display above the built-in one and one beside the studio display, which the world
// names no UUID for (the Mac gives it its own, and the program still goes quiet); the frontmost application's front
// window is on the display above, so that display has the active menu bar at the start.
void addDisplaysAboveAndBeside(json& world) {
    auto display = [](int id, const char* name, json frame, const char* uuid, const char* desktop) {
        json entry{{"id", id}, {"name", name}, {"frame", frame}, {"menuBarHeight", 24},
                   {"desktops", json::array({{{"uuid", desktop}}})}};
        if (uuid != nullptr) {
            entry["uuid"] = uuid;
        }
        return entry;
    };
    world["displays"].push_back(display(3, "Above", {{0, -1080}, {1920, 1080}}, "6A1F2E3D-4C5B-4A69-8778-9695A4B3C203",
                                        "0D5A31C2-3B0E-4F6A-9A37-3E4C2B1A0003"));
    world["displays"].push_back(
        display(4, "Beside", {{4072, 0}, {1920, 1080}}, nullptr, "0D5A31C2-3B0E-4F6A-9A37-3E4C2B1A0004"));
    for (auto& application : world["applications"]) {
        if (application.value("bundleIdentifier", "") == world.value("frontmost", "")) {
            auto& front = application["windows"][0];
            front["display"] = 3;
            front["desktop"] = 1;
            front["frame"] = {{200, -900}, {800, 600}};
        }
    }
}

// The display an element of Deskloom's shows on once its window has come in and stands still; 0 when it does not
// show.
int displayShowing(const MachineClient& machine, const Hands& hands, const std::string& role,
                   const std::string& title) {
    hands.element(role, title);
    hands.settle();
    auto shown = hands.element(role, title);
    return shown ? displayHolding(machine, *shown) : 0;
}

// Each window opens on the display the Mac would choose: where the person clicked Deskloom's status item (the
// display holding the active menu bar, or the pointer for the stash form), whatever display had the active menu bar
// before. Onboarding, closed and opened again from the status item, opens where it was clicked, and so does Manage
// Workspaces after "Get Started"; then, from each of two displays' status items, Manage Workspaces, the create
// panel, the stash form and the question before a resume.
TEST(DeskloomApp, EachWindowOpensOnTheDisplayWhoseStatusItemWasClicked) {
    Desk desk("app-shell-displays", false, endToEndWorld(), addDisplaysAboveAndBeside);
    RunningApp app(desk.launch());
    try {
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10)) << app.errorText();
        Witness person(machine, "shell-displays");
        ASSERT_TRUE(person.element("AXButton", "Get Started"));
        machine.read("keys", {"press", "w", "command"});
        ASSERT_TRUE(machine.wait("no-element", 5, {"Get Started", "AXButton"})) << "onboarding did not close";
        // Onboarding is not over: the status item shows it again.
        ASSERT_TRUE(clickStatusItemOn(machine, 1));
        EXPECT_EQ(displayShowing(machine, person, "AXButton", "Get Started"), 1) << "onboarding";
        ASSERT_TRUE(person.click("AXButton", "Get Started"));
        EXPECT_EQ(displayShowing(machine, person, "AXWindow", "Manage Workspaces"), 1) << "after Get Started";
        machine.read("keys", {"press", "w", "command"});
        person.settle();

        // What opens a window from the status item's panel, and what shows it.
        struct Opening {
            const char* window;
            std::function<bool()> open;
            const char* role;
            const char* shows;
            std::function<void()> close;
        };
        auto press = [&](std::vector<std::string> keys) {
            return [&, keys] { machine.read("keys", keys); };
        };
        auto choose = [&](const std::string& prefix) {
            return [&, prefix] {
                auto row = elementStartingWith(machine, "AXStaticText", prefix);
                if (row) {
                    machine.click(MachineClient::centre(*row));
                }
                return row.has_value();
            };
        };
        const std::vector<Opening> openings{
            {"Manage Workspaces", choose("Settings..."), "AXWindow", "Manage Workspaces", press({"press", "w", "command"})},
            {"create panel", [&] {
                 auto action = person.newWorkspaceAction();
                 if (action) {
                     machine.click(MachineClient::centre(*action));
                 }
                 return action.has_value();
             },
             "AXButton", "Create workspace", [&] { person.click("AXButton", "Cancel"); }},
            {"stash form", choose("Stash All Desktops"), "AXWindow", "Stash All Desktops", press({"press", "escape"})},
        };
        for (int display : {3, 1}) {
            for (const auto& opening : openings) {
                SCOPED_TRACE(std::string(opening.window) + " from the status item on display " +
                             std::to_string(display));
                ASSERT_TRUE(openStatusMenuOn(machine, person, display));
                ASSERT_TRUE(opening.open());
                EXPECT_EQ(displayShowing(machine, person, opening.role, opening.shows), display);
                person.picture(std::string(opening.window) + "-" + std::to_string(display));
                opening.close();
                person.settle();
                EXPECT_TRUE(machine.wait("no-element", 5, {opening.shows, opening.role})) << "did not close";
            }
        }

        ASSERT_TRUE(stashAllDesktops(machine, person));
        for (int display : {3, 1}) {
            SCOPED_TRACE("the resume's question from the status item on display " + std::to_string(display));
            ASSERT_TRUE(openStatusMenuOn(machine, person, display));
            auto row = person.element("AXStaticText", "Stashed Workspace");
            ASSERT_TRUE(row);
            machine.movePointer(MachineClient::centre(*row));
            ASSERT_TRUE(person.click("AXStaticText", "Resume Stashed Workspace"));
            EXPECT_EQ(displayShowing(machine, person, "AXButton", "Resume"), display);
            person.picture("resume-" + std::to_string(display));
            ASSERT_TRUE(person.click("AXButton", "Cancel"));
            EXPECT_TRUE(machine.wait("no-element", 5, {"Resume", "AXButton"}));
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// The frames of an application's windows, whatever their titles.
std::multiset<std::string> windowFrames(const MachineClient& machine, const std::string& bundle) {
    std::multiset<std::string> frames;
    for (const auto& window : machine.windowsOf(bundle)) {
        frames.insert(window.at("frame").dump());
    }
    return frames;
}

// The default world, Safari's consent not given yet: the first restore that opens a Safari window again (its template
// sends Safari an Apple event from a script Deskloom runs on its main thread) waits while the system asks. Meanwhile
// the screens go on being drawn (a picture of them shows the prompt); once the person clicks "Allow", the event goes
// on, the window is back where it was recorded, and the restore has nothing to tell.
TEST(DeskloomApp, TheFirstRestoreThatNeedsAnApplicationsConsentWaitsForThePersonAndGoesOn) {
    Desk desk("app-shell-consent", true, shippedWorld("default.json"), [](json& world) {
        world["settings"]["automation"].erase("com.apple.Safari");
        world["settings"]["automation"]["com.apple.systemevents"] = "granted";
    });
    RunningApp app(desk.launch());
    try {
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10)) << app.errorText();
        Witness person(machine, "shell-consent");
        ASSERT_TRUE(person.openCreatePanel());
        ASSERT_TRUE(person.createWorkspace());
        machine.read("keys", {"press", "w", "command"});
        person.settle();
        const auto recorded = windowFrames(machine, "com.apple.Safari");
        auto safari = machine.windowsOf("com.apple.Safari");
        auto closed = std::find_if(safari.begin(), safari.end(),
                                   [](const json& window) { return window.value("title", "") == "Documentation"; });
        ASSERT_NE(closed, safari.end());
        machine.read("window", {"close", std::to_string(closed->at("id").get<int>())});
        person.settle();

        ASSERT_TRUE(startRestore(machine, person, "Browsing & Development"));
        std::optional<json> shown;
        for (int step = 0; step < 600 && !shown; ++step) {
            machine.pass(0.1);
            auto consent = machine.read("consent");
            if (consent.contains("shown")) {
                shown = consent.at("shown");
            }
        }
        ASSERT_TRUE(shown) << "the system never asked";
        EXPECT_EQ(shown->at("target"), "com.apple.Safari");
        // Drawn by the program's main thread, which waits for the answer.
        person.picture("asked");
        machine.pass(5);
        EXPECT_TRUE(machine.read("consent").contains("shown")) << "the question went without an answer";
        machine.click(MachineClient::centre(json{{"frame", shown->at("allow")}}));
        EXPECT_TRUE(watchRestoreOverlay(machine, person)) << "the restore told of an issue";
        person.picture("restored");
        EXPECT_EQ(windowFrames(machine, "com.apple.Safari"), recorded);
        EXPECT_EQ(machine.read("consent").at("prompts"), json::array({"com.apple.Safari"})) << "asked more than once";
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

} // namespace DeskloomAppShellTests
