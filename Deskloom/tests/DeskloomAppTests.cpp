#include "Deskloom/tests/DeskloomAppDriving.hpp"
#include "Deskloom/tests/DeskloomAppScreens.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <ostream>
#include <tuple>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace DeskloomAppTests {

using namespace DeskloomAppDriving;
using nlohmann::json;

// Waits until `name` appears in `folder` (made first when missing), by the folder's change notices.
bool waitForFile(const std::string& folder, const std::string& name) {
    ::mkdir(folder.c_str(), 0700);
    int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    std::string path = folder + "/" + name;
    bool found = false;
    while (!(found = ::access(path.c_str(), F_OK) == 0)) {
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, hangBoundMilliseconds) <= 0) {
            break;
        }
        char buffer[4096];
        [[maybe_unused]] auto drained = ::read(watch, buffer, sizeof buffer);
    }
    ::close(watch);
    return found;
}

// One person's folders: a home and a data folder. A returning user has finished onboarding before.
struct Desk {
    std::string home;
    std::string data;

    explicit Desk(const std::string& label, bool returning = true) {
        auto folder = makeTestFolder(label).path();
        home = folder + "/home";
        data = folder + "/data";
        ::mkdir(home.c_str(), 0700);
        ::mkdir(data.c_str(), 0700);
        if (returning) {
            finishOnboarding(home);
        }
    }
    Launch launch() const { return Launch{home, data, endToEndWorld(), true}; }
};

// What a person does at the simulated Mac, as the test's hands: a step that goes wrong fails the test, and
// pictures of the screens at each step are kept in the build folder, named after the step.
class Person : public Hands {
public:
    Person(const MachineClient& machine, std::string scenario)
        : Hands(machine),
          pictures_(std::string(CoreSupport::BuildPaths::testOutputFolder()) + "/DeskloomApp/" + std::move(scenario)) {
        // Written over, never cleared: ctest runs the executable whole beside its groups of suites, and both
        // processes take the same scenario's pictures.
        std::filesystem::create_directories(pictures_);
    }

    void noteFailure(const std::string& what) const override { ADD_FAILURE() << what; }

    // The viewer's picture of the screens, as the step's picture.
    void picture(const std::string& step) override {
        char number[16];
        std::snprintf(number, sizeof number, "%02d-", ++pictureCount_);
        auto path = pictures_ + "/" + number + step + ".png";
        auto reply = machine_.call("capture", {path, "0.5"});
        EXPECT_EQ(reply.status, 0) << "no picture of " << step << ": " << reply.errors;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }

    // A window of Deskloom's by title, as the window server lists it.
    std::optional<json> window(const std::string& title) const {
        for (const auto& window : machine_.read("windows")) {
            if (window.value("title", "") == title && window.value("pid", 0) == hostPID()) {
                return window;
            }
        }
        return std::nullopt;
    }

    // Records a workspace of what is on the screens: the status item's "New workspace", the create panel with the
    // desktops it proposes (less the one at `leaveOut` in its order, when given: a click on its card), "Create
    // workspace". The Manage Workspaces window opens on the new profile.
    bool recordWorkspace(std::optional<std::size_t> leaveOut = std::nullopt) {
        return openCreatePanel() && (!leaveOut || leaveDesktopOut(*leaveOut)) && createWorkspace();
    }

    // Renames the profile shown in Manage Workspaces from `current` to `name`: a click into the text field holding
    // its name, Command-A, the name, then the toolbar's "Save". Nothing waits after the click on "Save", so the
    // store's delayed write is still pending when this returns.
    bool renameShownProfile(const std::string& current, const std::string& name) {
        auto field = profileNameField(current);
        if (!field) {
            ADD_FAILURE() << "no text field holding \"" << current << "\"";
            return false;
        }
        if (auto manage = window("Manage Workspaces")) {
            EXPECT_GE(manage->at("frame").at("y").get<double>(), menuBarBottom(*manage)) << "under the menu bar";
        }
        machine_.click(MachineClient::centre(*field));
        settle();
        machine_.read("keys", {"press", "a", "command"});
        machine_.read("keys", {"type", name});
        picture("name-typed");
        if (!machine_.wait("enabled", 5, {"Save", "AXButton"})) {
            ADD_FAILURE() << "\"Save\" never became enabled";
            return false;
        }
        auto save = machine_.find("AXButton", "Save");
        if (save.empty()) {
            return false;
        }
        machine_.click(MachineClient::centre(save.front()));
        return true;
    }

private:
    // The panel's summary ("N layouts, M windows") and the proposed desktops' window counts, in the panel's order.
    struct Proposal {
        std::optional<std::string> summary;
        std::vector<json> counts;
    };
    Proposal proposal() const {
        Proposal read;
        for (const auto& text : machine_.find("AXStaticText", "*")) {
            auto title = text.value("title", "");
            if (title.find(" layout") != std::string::npos) {
                read.summary = title;
            } else if (title == "1 window" || title.find(" windows") != std::string::npos) {
                read.counts.push_back(text);
            }
        }
        // In the order a person reads the cards (rows top to bottom, each left to right), whatever order the
        // elements are published in.
        std::stable_sort(read.counts.begin(), read.counts.end(), [](const json& a, const json& b) {
            const auto first = MachineClient::centre(a), second = MachineClient::centre(b);
            if (std::abs(first.y - second.y) > 1) {
                return first.y < second.y;
            }
            return first.x < second.x;
        });
        return read;
    }

    // The proposal once the panel's layout stands still: the same summary and card frames before and after a pass
    // of machine time (a card still moving, or a proposal still changing, would take a click meant for another).
    std::optional<Proposal> settledProposal() const {
        auto read = proposal();
        for (int pass = 0; pass < 50; ++pass) {
            machine_.pass(0.1);
            auto again = proposal();
            if (again.summary == read.summary && again.counts == read.counts) {
                return again;
            }
            read = std::move(again);
        }
        return std::nullopt;
    }

    // A click on a proposed desktop's card (its picture, above its window count) leaves it out: the panel's
    // summary counts one layout less, and the cards stood where they were clicked.
    bool leaveDesktopOut(std::size_t index) {
        auto before = settledProposal();
        if (!before || index >= before->counts.size() || !before->summary) {
            ADD_FAILURE() << "the create panel's proposal never stood still";
            return false;
        }
        auto card = MachineClient::centre(before->counts[index]);
        machine_.click(Point{card.x, card.y - 40});
        settle();
        picture("desktop-left-out");
        auto after = settledProposal();
        if (!after || !after->summary) {
            return false;
        }
        EXPECT_EQ(after->counts.size(), before->counts.size());
        for (std::size_t position = 0; position < std::min(after->counts.size(), before->counts.size()); ++position) {
            EXPECT_EQ(after->counts[position].at("frame"), before->counts[position].at("frame"))
                << "the proposal's cards moved around the click";
        }
        return std::stoi(*after->summary) == std::stoi(*before->summary) - 1;
    }

    // The lowest edge of a menu bar above the window's left edge (0 when none is).
    double menuBarBottom(const json& window) const {
        double x = window.at("frame").at("x").get<double>();
        double bottom = 0;
        for (const auto& bar : machine_.read("windows")) {
            const auto& frame = bar.at("frame");
            double left = frame.at("x").get<double>();
            if (bar.value("title", "") == "Menubar" && x >= left && x < left + frame.at("width").get<double>()) {
                bottom = std::max(bottom, frame.at("y").get<double>() + frame.at("height").get<double>());
            }
        }
        return bottom;
    }

    // The text field holding the profile's name in the Manage window's toolbar (it has no title).
    std::optional<json> profileNameField(const std::string& current) const {
        if (!machine_.wait("element", 5, {"Manage Workspaces", "AXWindow"})) {
            return std::nullopt;
        }
        for (const auto& field : machine_.find("AXTextField", "*")) {
            if (field.value("value", json()) == current) {
                return field;
            }
        }
        return std::nullopt;
    }

    std::string pictures_;
    int pictureCount_ = 0;
};

TEST(DeskloomApp, AnUnmakeableStateFolderEndsTheLaunchWithStatusOneAndItsLine) {
    auto folder = makeTestFolder("app-unmakeable").path();
    std::string blocked = folder + "/data";
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_TRUE(file && std::fclose(file) == 0);
    ::mkdir((folder + "/home").c_str(), 0700);
    RunningApp app(Launch{folder + "/home", blocked, "", false});
    EXPECT_EQ(app.exitStatus(), 1);
    EXPECT_NE(app.errorText().find("Deskloom cannot start: its state folder cannot be made. folder: " + blocked +
                                   "/Deskloom"),
              std::string::npos)
        << app.errorText();
}

// A data folder that cannot be written (on a volume mounted read-only: a fault of the simulated Mac's disk, which
// holds for root too) ends the launch with that reason, not with another instance that is not there; the folder's
// files stay as they were, and once it can be written again the next launch starts as usual.
TEST(DeskloomApp, AReadOnlyDataFolderEndsTheLaunchWithItsTrueReason) {
    Desk desk("app-read-only-data");
    const std::string state = desk.data + "/Deskloom";
    std::filesystem::create_directories(state);
    // What an earlier run left: its lock file, naming a process that has ended.
    std::ofstream(state + "/single-instance.lock") << "2147483646\n";
    RunningApp refused(desk.launch(), "read-only:" + desk.data);
    EXPECT_EQ(refused.exitStatus(), 1);
    EXPECT_NE(refused.errorText().find("Deskloom cannot start: its data folder cannot be written (Read-only file "
                                       "system). folder: " + state),
              std::string::npos)
        << refused.errorText();
    EXPECT_EQ(refused.errorText().find("another instance"), std::string::npos) << refused.errorText();
    std::ifstream lock(state + "/single-instance.lock");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}), "2147483646\n");

    RunningApp again(desk.launch());
    MachineClient machine(again.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10)) << again.errorText();
    again.signal(SIGTERM);
    EXPECT_EQ(again.exitStatus(), 0) << again.errorText();
}

TEST(DeskloomApp, ASecondLaunchIsHandedOverTheFirstOpensManageWorkspacesAndSIGTERMEndsItCleanly) {
    Desk desk("app-second-launch");
    RunningApp first(desk.launch());
    MachineClient machine(first.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "second-launch");
    EXPECT_FALSE(person.window("Manage Workspaces"));
    // The first launch listens for later ones once its single-instance socket is there.
    ASSERT_TRUE(waitForFile(desk.data + "/Deskloom", "si.sock"));

    RunningApp second(desk.launch());
    EXPECT_EQ(second.exitStatus(), 0) << second.errorText();
    EXPECT_EQ(second.errorText().find("cannot start"), std::string::npos) << second.errorText();
    // The person who started it again is told why nothing new opened.
    EXPECT_NE(second.errorText().find("Deskloom is already running."), std::string::npos) << second.errorText();
    EXPECT_TRUE(person.element("AXWindow", "Manage Workspaces")) << "the first did not open Manage Workspaces";
    person.picture("manage-workspaces");

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << first.errorText();
    // Shutdown released the claim: the socket is gone and the next launch is primary.
    EXPECT_NE(::access((desk.data + "/Deskloom/si.sock").c_str(), F_OK), 0);
}

// Quits through the status item's panel: "Quit", then the program ends.
std::optional<int> quitFromThePanel(RunningApp& app, const MachineClient& machine, const Person& person) {
    auto quit = person.element("AXStaticText", "Quit");
    if (!quit) {
        return std::nullopt;
    }
    machine.click(MachineClient::centre(*quit));
    // Quitting may take machine time; the connection ends with the program.
    try {
        machine.call("wait", {"idle", "10"});
    } catch (const std::exception&) {
    }
    return app.exitStatus();
}

// The profile names the panel lists on a relaunch of the same user.
std::vector<std::string> profilesAfterARelaunch(const Desk& desk, const std::string& scenario) {
    RunningApp again(desk.launch());
    MachineClient machine(again.controlSocket());
    std::vector<std::string> names;
    if (!machine.wait("idle", 10)) {
        return names;
    }
    Person person(machine, scenario + "-relaunched");
    if (!person.openStatusMenu()) {
        return names;
    }
    person.picture("relaunched");
    // The profiles' rows stand above the panel's actions ("New workspace" is the first action).
    auto action = person.newWorkspaceAction();
    double actionsTop = action ? MachineClient::centre(*action).y - 30 : 0;
    for (const auto& text : machine.find("AXStaticText", "*")) {
        if (MachineClient::centre(text).y < actionsTop && MachineClient::centre(text).x < 1512) {
            names.push_back(text.value("title", ""));
        }
    }
    EXPECT_EQ(quitFromThePanel(again, machine, person), 0) << again.errorText();
    return names;
}

// Records a workspace, makes `change`, and quits from the panel at once, before the change's save had its
// moment: the program ends with 0 and releases its claim.
void recordChangeAndQuit(const Desk& desk, const std::string& scenario, const std::function<bool(Person&)>& change) {
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, scenario);
    ASSERT_TRUE(person.recordWorkspace());
    ASSERT_TRUE(change(person));
    auto changed = machine.read("clock").at("now").get<double>();
    ASSERT_TRUE(person.openStatusMenu());
    EXPECT_LT(machine.read("clock").at("now").get<double>() - changed, 0.5)
        << "the save had its time before the quit; the test shows nothing";
    EXPECT_EQ(quitFromThePanel(app, machine, person), 0) << app.errorText();
    EXPECT_NE(::access((desk.data + "/Deskloom/si.sock").c_str(), F_OK), 0);
}

TEST(DeskloomApp, QuitFromThePanelExitsZeroAndTheRecordedWorkspaceIsThereAfterARelaunch) {
    Desk desk("app-quit");
    recordChangeAndQuit(desk, "quit", [](Person&) { return true; });
    auto names = profilesAfterARelaunch(desk, "quit");
    EXPECT_NE(std::find(names.begin(), names.end(), "New workspace"), names.end()) << "the workspace was lost";
}

// The rename is saved through the toolbar and the quit comes while the store's write of it is still pending: the
// quit writes it.
TEST(DeskloomApp, ARenameJustBeforeQuittingSurvivesARelaunch) {
    Desk desk("app-rename");
    recordChangeAndQuit(desk, "rename",
                        [](Person& person) { return person.renameShownProfile("New workspace", "Deep work"); });
    auto names = profilesAfterARelaunch(desk, "rename");
    EXPECT_NE(std::find(names.begin(), names.end(), "Deep work"), names.end()) << "the rename was lost";
}

// The text of a file, or nothing when there is none.
std::optional<std::string> fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Whether some text of Deskloom's on the screens holds all of `parts`.
bool shown(const MachineClient& machine, const std::vector<std::string>& parts) {
    for (const auto& element : machine.find("*", "*")) {
        for (const char* field : {"title", "value"}) {
            auto text = element.value(field, json());
            if (text.is_string() &&
                std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
                    return text.get<std::string>().find(part) != std::string::npos;
                })) {
                return true;
            }
        }
    }
    return false;
}

// A profiles file that cannot be read used to read as no profiles at all, and the next workspace recorded was saved
// over it. Now, whatever the damage, its bytes are kept beside it and an alert tells the person where; the next
// recording is saved over it (and is there after a relaunch), and the copy still holds what the file held.
TEST(DeskloomApp, ADamagedProfilesFileIsKeptAsideAndToldOfBeforeTheNextRecordingIsSaved) {
    const std::string profiles = R"({
  "com.quorvane.Deskloom.Default": {
    "data": "W3siaWQiOiIzRjI1MDRFMC00Rjg5LTQxRDMtOUEwQy0wMzA1RTgyQzMzMDEiLCJuYW1lIjoiRWFybGllciJ9XQ=="
  }
})";
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut-short", profiles.substr(0, profiles.size() - 40)},
        {"empty", ""},
        {"zeros", std::string(4096, '\0')},
        {"not-json", "<plist><dict><key>Earlier</key></dict></plist>"},
        {"nul-byte", profiles.substr(0, 40) + '\0' + profiles.substr(40)},
        {"bad-utf8", "{\"com.quorvane.Deskloom.Default\": {\"string\": \"Earlier \xff\xfe\"}}"},
        {"deep-nesting", std::string(100'000, '[') + std::string(100'000, ']')},
        {"null", "null"},
    };
    // Each kind on its own: a failed step ends only its own case.
    auto check = [&](const Case& test) {
        SCOPED_TRACE(test.name);
        Desk desk("app-damaged-profiles-" + test.name);
        const std::string defaults = desk.home + "/.config/deskloom/defaults";
        const std::string file = defaults + "/WorkspaceStoreV2.json";
        std::ofstream(file, std::ios::binary) << test.bytes;
        const std::string copy = defaults + "/WorkspaceStoreV2.unreadable.json";
        {
            RunningApp app(desk.launch());
            MachineClient machine(app.controlSocket());
            ASSERT_TRUE(machine.wait("idle", 10));
            Person person(machine, "damaged-profiles-" + test.name);
            person.picture("told");
            EXPECT_TRUE(shown(machine, {"could not be read", copy})) << "the person was not told where the copy is";
            EXPECT_EQ(fileText(copy), test.bytes);
            ASSERT_TRUE(person.click("AXButton", "OK")) << "no alert to answer";
            ASSERT_TRUE(person.recordWorkspace());
            ASSERT_TRUE(person.openStatusMenu());
            EXPECT_EQ(quitFromThePanel(app, machine, person), 0) << app.errorText();
        }
        EXPECT_EQ(fileText(copy), test.bytes);
        auto saved = nlohmann::json::parse(fileText(file).value_or(""), nullptr, false);
        EXPECT_TRUE(saved.is_object() && saved.contains("com.quorvane.Deskloom.Default")) << "the recording was not saved";
        if (&test == &cases[0]) {
            auto names = profilesAfterARelaunch(desk, "damaged-profiles");
            EXPECT_NE(std::find(names.begin(), names.end(), "New workspace"), names.end()) << "the recording was lost";
        }
    };
    for (const auto& test : cases) {
        check(test);
    }
}

// What writes an earlier run could not finish left in the application's folders is gone once it has started, and
// only that: names of other making, and folders not its own, keep theirs. A settings file that cannot be read is
// kept aside and told of in an alert.
TEST(DeskloomApp, LeftoversOfInterruptedWritesGoAtLaunchAndADamagedSettingsFileIsToldOf) {
    Desk desk("app-leftovers");
    const std::string defaults = desk.home + "/.config/deskloom/defaults";
    const std::string state = desk.data + "/Deskloom";
    const std::string stash = desk.data + "/com.quorvane.Deskloom";
    const std::string staging = state + "/.Official Templates-3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    for (const auto& folder : {state + "/Custom Templates", stash, staging}) {
        std::filesystem::create_directories(folder);
    }
    const std::vector<std::string> leftovers{defaults + "/.WorkspaceStoreV2.json.tmp-0123456789abcdef",
                                             stash + "/.stashed-workspace.json.tmp-89abcdef01234567",
                                             stash + "/.desktop-migrations.json.tmp-fedcba9876543210",
                                             state + "/Custom Templates/.Editor.yaml.tmp-0011223344556677",
                                             staging + "/Editor.yaml"};
    const std::vector<std::string> kept{defaults + "/WorkspaceStoreV2.json.tmp-0123456789abcdef",
                                        state + "/.notes.tmp-0123456789", desk.home + "/.notes.tmp-0123456789abcdef",
                                        desk.data + "/.notes.tmp-0123456789abcdef"};
    for (const auto& path : leftovers) {
        std::ofstream(path) << "cut short";
    }
    for (const auto& path : kept) {
        std::ofstream(path) << "someone else's";
    }
    const std::string global = defaults + "/NSGlobalDomain.json";
    std::ofstream(global, std::ios::binary) << std::string(64, '\0');

    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "leftovers");
    person.picture("started");
    for (const auto& path : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(staging));
    for (const auto& path : kept) {
        EXPECT_EQ(fileText(path), "someone else's") << path;
    }
    EXPECT_TRUE(person.element("AXStaticText", "Settings could not be read")) << "no alert";
    EXPECT_TRUE(shown(machine, {global, defaults + "/NSGlobalDomain.unreadable.json"}));
    EXPECT_EQ(fileText(defaults + "/NSGlobalDomain.unreadable.json"), std::string(64, '\0'));
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// The default world's applications (the end-to-end world's all share one prefix).
const std::vector<std::string> defaultWorldApplications{"com.apple.Safari",  "com.apple.dt.Xcode", "com.apple.Terminal",
                                                        "com.figma.Desktop", "com.apple.Music",    "com.apple.Notes"};

// Each application window's title and placement, in the machine's order (two windows may share a title); the
// applications are those whose bundle identifiers start with one of `bundles`.
std::vector<std::pair<std::string, Placement>>
windowPlacements(const MachineClient& machine, const std::vector<std::string>& bundles = {"com.example.app."}) {
    std::map<int, std::pair<int, int>> desktops;
    for (const auto& desktop : machine.read("desktops")) {
        desktops[desktop.at("id").get<int>()] = {desktop.at("display").get<int>(), desktop.at("index").get<int>()};
    }
    std::vector<json> windows;
    for (const auto& bundle : bundles) {
        auto found = machine.windowsOf(bundle);
        windows.insert(windows.end(), found.begin(), found.end());
    }
    std::vector<std::pair<std::string, Placement>> result;
    for (const auto& window : windows) {
        Placement placement;
        const auto& on = window.at("desktops");
        if (!on.empty() && desktops.count(on.front().get<int>())) {
            std::tie(placement.display, placement.desktop) = desktops[on.front().get<int>()];
        }
        const auto& frame = window.at("frame");
        placement.x = frame.at("x").get<double>();
        placement.y = frame.at("y").get<double>();
        placement.width = frame.at("width").get<double>();
        placement.height = frame.at("height").get<double>();
        placement.minimized = window.value("minimized", false);
        result.emplace_back(window.at("title").get<std::string>(), placement);
    }
    return result;
}

std::map<std::string, Placement> placements(const MachineClient& machine) {
    std::map<std::string, Placement> result;
    for (auto& [title, placement] : windowPlacements(machine)) {
        result[title] = placement;
    }
    return result;
}

// Records a workspace through the status item, disturbs the desktops (a window moved, one resized, optionally one
// closed, an application quit, a desktop removed, another shown) and restores it from the profile's submenu; then
// every recorded window is back where it was, the application runs again, the desktop is back, and the overlay
// came and went.
void recordDisturbAndRestore(const std::string& scenario, bool closeAWindow) {
    Desk desk("app-" + scenario);
    if (closeAWindow) {
        // Without a template saying how, a running application's missing window is not opened again.
        giveTheEditorATemplate(desk.data);
    }
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, scenario);
    person.picture("started");
    auto recorded = placements(machine);
    ASSERT_EQ(recorded.size(), 4u);

    // Record: "New workspace" in the status item's panel, the desktops it proposes less the built-in display's
    // second (Notes 1), "Create workspace".
    ASSERT_TRUE(person.recordWorkspace(1));
    person.picture("recorded");

    std::map<std::string, int> ids;
    for (const auto& window : machine.windowsOf("com.example.app.")) {
        ids[window.at("title").get<std::string>()] = window.at("id").get<int>();
    }
    machine.read("window", {"move", std::to_string(ids["Editor 1"]), "240", "200"});
    machine.read("window", {"resize", std::to_string(ids["Notes 1"]), "400", "250"});
    if (closeAWindow) {
        // Its application keeps running with another window.
        machine.read("window", {"close", std::to_string(ids["Editor 2"])});
    } else {
        machine.read("window", {"move", std::to_string(ids["Editor 2"]), "1700", "300"});
    }
    machine.read("app", {"quit", "com.example.app.terminal"});
    auto studio = machine.read("desktops", {"2"});
    ASSERT_EQ(studio.size(), 2u);
    machine.read("desktop", {"remove", std::to_string(studio[1].at("id").get<int>())});
    auto builtIn = machine.read("desktops", {"1"});
    machine.read("desktop", {"switch", std::to_string(builtIn[2].at("id").get<int>())});
    person.settle();
    person.picture("disturbed");
    auto disturbed = placements(machine);
    ASSERT_NE(disturbed.at("Notes 1"), recorded.at("Notes 1"));

    ASSERT_TRUE(startRestore(machine, person, "New workspace"));
    watchRestoreOverlay(machine, person);
    person.picture("restored");

    auto restored = placements(machine);
    for (const auto& [title, placement] : recorded) {
        SCOPED_TRACE(title);
        auto found = restored.find(title);
        if (closeAWindow && title == "Editor 2") {
            // Closed before the restore: reopened as the application's new window, where the recorded one was.
            found = restored.find("Editor new");
        }
        if (found == restored.end()) {
            ADD_FAILURE() << "not there after the restore";
        } else if (title == "Notes 1") {
            // Its desktop was left out of the workspace: the restore leaves it as it was disturbed.
            EXPECT_EQ(found->second, disturbed.at(title));
        } else {
            EXPECT_EQ(found->second, placement);
        }
    }
    bool terminal = false;
    for (const auto& process : machine.read("processes")) {
        terminal = terminal || process.value("bundle", "") == "com.example.app.terminal";
    }
    EXPECT_TRUE(terminal) << "the quit application was not launched again";
    EXPECT_EQ(machine.read("desktops", {"2"}).size(), 2u) << "the removed desktop is not back";
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

TEST(DeskloomApp, AWorkspaceRecordedThroughTheStatusItemIsRestoredAfterTheDesktopsWereDisturbed) {
    recordDisturbAndRestore("record-restore", false);
}

TEST(DeskloomApp, AWindowClosedBeforeTheRestoreIsOpenedAgain) { recordDisturbAndRestore("reopen", true); }

// The program's log lines so far (its log folder under the person's data folder) that hold `text`, joined.
std::string loggedLinesWith(const Desk& desk, const std::string& text) {
    std::string found;
    auto folder = std::filesystem::path(desk.data) / "Deskloom" / "Logs";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream lines(file);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) {
                found += line + "\n";
            }
        }
    }
    return found;
}

std::string lastLoggedLine(const Desk& desk, const std::string& text) {
    auto lines = loggedLinesWith(desk, text);
    if (lines.empty()) {
        return lines;
    }
    lines.pop_back();
    return lines.substr(lines.rfind('\n') + 1);
}

// The Mac that `scripts/run` starts, as a new user meets it: a workspace recorded through the status item, one of
// Safari's windows closed, the workspace restored from its submenu. The shipped Safari template opens the window
// again; the restore ends "Restored" with no issue and the window is back where it was recorded.
TEST(DeskloomApp, TheDefaultWorldRestoresWholeAfterAWindowWasClosed) {
    Desk desk("app-default-world", false);
    // No world named: the machine's default one.
    RunningApp app(Launch{desk.home, desk.data, "", true});
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "default-world");
    try {
        // Onboarding: System Events Automation granted (the system asks, the person allows), then "Get Started".
        ASSERT_TRUE(person.click("AXButton", "Grant"));
        machine.read("consent", {"allow"});
        person.settle();
        person.picture("onboarding-granted");
        ASSERT_TRUE(machine.wait("enabled", 5, {"Get Started", "AXButton"}));
        ASSERT_TRUE(person.click("AXButton", "Get Started"));
        ASSERT_TRUE(person.recordWorkspace());
        auto recorded = windowPlacements(machine, {"com.apple.Safari"});
        std::optional<int> documentation;
        for (const auto& window : machine.windowsOf("com.apple.Safari")) {
            if (window.value("title", "") == "Documentation") {
                documentation = window.at("id").get<int>();
            }
        }
        ASSERT_TRUE(documentation);
        machine.read("window", {"close", std::to_string(*documentation)});
        person.settle();
        person.picture("disturbed");

        // The name the program proposes for what this world shows.
        ASSERT_TRUE(startRestore(machine, person, "Browsing & Development"));
        watchRestoreOverlay(machine, person);
        person.picture("restored");
        // The reopened window is Safari's new window, where the closed one was.
        std::multiset<std::string> before, after;
        for (const auto& [title, placement] : recorded) {
            std::ostringstream line;
            line << placement;
            before.insert(line.str());
        }
        for (const auto& [title, placement] : windowPlacements(machine, {"com.apple.Safari"})) {
            std::ostringstream line;
            line << placement;
            after.insert(line.str());
        }
        EXPECT_EQ(after, before);
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    ASSERT_EQ(app.exitStatus(), 0) << app.errorText();
    // The result the overlay's card showed, as the program recorded it (its log is complete once it has ended):
    // "Restored" is a completed restore without warnings or errors.
    auto finished = lastLoggedLine(desk, "Workspace restore finished ");
    EXPECT_NE(finished.find("status: completed"), std::string::npos) << finished;
    auto summary = lastLoggedLine(desk, "Workspace restore summary ");
    EXPECT_NE(summary.find("warningCount: 0 errorCount: 0"), std::string::npos) << summary;
    auto failures = loggedLinesWith(desk, "Workspace restore window failed");
    EXPECT_TRUE(failures.empty()) << failures;
}

// Closes Manage Workspaces one of a person's ways: its close button, Command-W or Escape; true once it is gone.
enum class ManageClosing { closeButton, commandW, escape };
bool closeManageWorkspaces(const MachineClient& machine, Person& person, ManageClosing way) {
    auto window = person.element("AXWindow", "Manage Workspaces");
    if (!window) {
        return false;
    }
    switch (way) {
    case ManageClosing::closeButton:
        for (const auto& button : machine.find("AXButton", "*")) {
            if (button.value("subrole", "") == "AXCloseButton" && !button.at("frame").is_null() &&
                MachineClient::centre(button).y < MachineClient::centre(*window).y) {
                machine.click(MachineClient::centre(button));
                break;
            }
        }
        break;
    case ManageClosing::commandW:
        machine.read("keys", {"press", "w", "command"});
        break;
    case ManageClosing::escape:
        machine.read("keys", {"press", "escape"});
        break;
    }
    person.settle();
    return machine.wait("no-element", 5, {"Manage Workspaces", "AXWindow"});
}

// How light a window of the screens is drawn, on average, in a picture taken at half scale.
double meanLightness(const QImage& screens, const json& window) {
    const auto& frame = window.at("frame");
    const auto half = [&](const char* key) { return static_cast<int>(frame.at(key).get<double>() / 2); };
    const QRect area(half("x"), half("y"), half("width"), half("height"));
    double total = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            total += screens.pixelColor(x, y).lightness();
            ++count;
        }
    }
    return count ? total / count : 0;
}

// Manage Workspaces is closed each way a person closes it and opened again: by the profile's "Edit Profile...", by a
// second "New workspace" and by a second launch. Each time the window is there again and the program runs on. On
// the way the person picks Dark and then Light again through the control socket: the open window is drawn again in
// each.
TEST(DeskloomApp, ManageWorkspacesOpensAgainAfterEachWayOfClosingIt) {
    Desk desk("app-manage-reopen");
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "manage-reopen");
    ASSERT_TRUE(person.recordWorkspace());
    ASSERT_TRUE(waitForFile(desk.data + "/Deskloom", "si.sock"));
    try {
        const auto manage = person.window("Manage Workspaces");
        ASSERT_TRUE(manage);
        const auto folder = std::filesystem::path(desk.home).parent_path().string() + "/";
        std::map<std::string, double> lightness;
        for (const std::string appearance : {"dark", "light"}) {
            ASSERT_EQ(machine.call("appearance", {appearance}).status, 0);
            person.settle();
            const auto path = folder + "manage-" + appearance + ".png";
            ASSERT_EQ(machine.call("capture", {path, "0.5"}).status, 0);
            lightness[appearance] = meanLightness(QImage(QString::fromStdString(path)), *manage);
        }
        EXPECT_LT(lightness["dark"], lightness["light"] - 60) << "Manage Workspaces is not drawn dark";
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::closeButton));
        ASSERT_TRUE(clickProfileAction(machine, person, "New workspace", "Edit Profile..."));
        ASSERT_TRUE(person.element("AXWindow", "Manage Workspaces")) << "not opened by Edit Profile...";
        person.picture("edit-profile");

        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));
        ASSERT_TRUE(person.recordWorkspace()) << "not opened by a second New workspace";
        person.picture("new-workspace");

        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::escape));
        RunningApp second(desk.launch());
        EXPECT_EQ(second.exitStatus(), 0) << second.errorText();
        ASSERT_TRUE(person.element("AXWindow", "Manage Workspaces")) << "not opened by a second launch";
        person.picture("second-launch");
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}


// The applications' windows as a person tells them apart: title and placement, sorted; duplicates stay.
std::vector<std::string> windowList(const MachineClient& machine,
                                    const std::vector<std::string>& bundles = {"com.example.app."}) {
    std::vector<std::string> list;
    for (const auto& [title, placement] : windowPlacements(machine, bundles)) {
        std::ostringstream line;
        line << title << " on " << placement;
        list.push_back(line.str());
    }
    std::sort(list.begin(), list.end());
    return list;
}

// Nobody reads the program's standard output any more and its pipe is full (as the lines of ~100 stash cycles left
// it): a stash and its resume still run to the end, and the program answers and quits as before.
TEST(DeskloomApp, AFullStandardOutputThatNobodyReadsStopsNothing) {
    Desk desk("app-full-output");
    giveTheEditorATemplate(desk.data);
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    // The pipe's other end, opened through the program's own descriptor, filled until a write would block.
    int pipe = ::open(("/proc/" + std::to_string(app.pid()) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    std::string block(4096, '.');
    while (::write(pipe, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::close(pipe);

    Person person(machine, "full-output");
    try {
        ASSERT_TRUE(stashAllDesktops(machine, person));
        EXPECT_TRUE(machine.windowsOf("com.example.app.").empty()) << "the stash quit no application";
        ASSERT_TRUE(resumeStash(machine, person));
        std::set<std::string> titles;
        for (const auto& window : machine.windowsOf("com.example.app.")) {
            titles.insert(window.at("title").get<std::string>());
        }
        for (const auto* title : {"Editor 1", "Editor 2", "Notes 1", "Terminal 1"}) {
            EXPECT_TRUE(titles.count(title)) << title << " is not back";
        }
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// One world stashed and resumed three times, the stash quitting its applications: after each cycle the same
// windows are there, each in its place, and no more. The editor has a template that opens its new windows with
// Command-N.
TEST(DeskloomApp, StashAndResumeCyclesKeepTheSameWindows) {
    Desk desk("app-stash-cycles");
    giveTheEditorATemplate(desk.data);
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "stash-cycles");
    auto before = windowList(machine);
    ASSERT_EQ(before.size(), 4u);
    try {
        for (int cycle = 1; cycle <= 3; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            ASSERT_TRUE(stashAllDesktops(machine, person));
            ASSERT_TRUE(resumeStash(machine, person));
            ASSERT_EQ(windowList(machine), before);
        }
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

namespace {

// Restores the profile from its submenu and watches the overlay come and go.
void restoreProfile(const MachineClient& machine, Person& person, const std::string& name) {
    ASSERT_TRUE(person.openStatusMenu());
    std::optional<json> profile;
    for (const auto& text : machine.find("AXStaticText", name)) {
        if (!profile || MachineClient::centre(text).y < MachineClient::centre(*profile).y) {
            profile = text;
        }
    }
    ASSERT_TRUE(profile);
    machine.movePointer(MachineClient::centre(*profile));
    auto restore = person.element("AXStaticText", "Restore");
    ASSERT_TRUE(restore);
    machine.click(MachineClient::centre(*restore));
}

} // namespace

bool grantAutomationAndGetStarted(const MachineClient& machine, Person& person);

// The program on one person's state, which a person can quit and start again on the same state.
class RelaunchableApp {
public:
    explicit RelaunchableApp(Launch launch) : launch_(std::move(launch)) { running_.emplace(launch_); }

    // Ends the program as a person does (it saves first) and starts it again: its machine starts from the same
    // world, as a Mac that was restarted. The first run's exit status.
    std::optional<int> startAgain() {
        running_->signal(SIGTERM);
        auto status = running_->exitStatus();
        running_.reset();
        running_.emplace(launch_);
        return status;
    }
    const std::string& controlSocket() { return running_->controlSocket(); }
    std::optional<int> exitStatus() { return running_->exitStatus(); }
    std::string errorText() const { return running_->errorText(); }
    void signal(int number) const { running_->signal(number); }

private:
    Launch launch_;
    std::optional<RunningApp> running_;
};

// Launches the program on a Mac (the three-display one unless told) and records a workspace of every desktop
// through the status item.
struct ThreeDisplayDesk {
    Desk desk;
    RelaunchableApp app;
    MachineClient machine;
    Person person;
    std::map<std::string, Place> recorded;
    std::map<std::string, int> recordedCounts;
    std::map<std::string, std::string> recordedBundles;
    // How far a restored frame may stand from the recorded one, per coordinate (a restore keeps a window inside
    // its display's visible frame, where a world may have put it a little outside).
    double frameTolerance = 0;

    explicit ThreeDisplayDesk(const std::string& scenario, const std::string& world = threeDisplaysWorld(),
                              bool returning = true)
        : desk("app-" + scenario, returning), app(Launch{desk.home, desk.data, world, true}),
          machine(app.controlSocket()), person(machine, scenario) {}

    // Onboarding, when the program shows it (a Mac that grants no Automation yet): granted, then "Get Started".
    bool onboard() {
        if (!machine.wait("idle", 10)) {
            return false;
        }
        return !person.element("AXButton", "Get Started") || grantAutomationAndGetStarted(machine, person);
    }
    bool record() {
        if (!onboard() || !person.recordWorkspace()) {
            return false;
        }
        recorded = worldPlaces(machine);
        recordedCounts = windowCounts(machine);
        recordedBundles = windowBundles(machine);
        return true;
    }
    // Quits and starts the program again on the same state; true once it runs again (onboarded when it asks).
    bool startAgain() {
        auto status = app.startAgain();
        EXPECT_EQ(status, 0) << app.errorText();
        machine = MachineClient(app.controlSocket());
        return status == 0 && onboard();
    }
    void act(const std::vector<std::string>& request) {
        machine.read(request.front(), std::vector<std::string>(request.begin() + 1, request.end()));
    }
    std::string window(const std::string& title) { return std::to_string(windowNumbers(machine).at(title)); }

    // Restores the workspace: its outcome is shown, and the restore has ended once the overlay went (nothing to
    // tell) or asks to be closed (something to tell). Returns whether it asked.
    bool restore() {
        restoreProfile(machine, person, threeDisplaysProfile);
        auto told = restoreOutcomeTold(machine, person.hostPID());
        if (!told) {
            ADD_FAILURE() << "the restore showed no outcome or never ended";
        }
        return told.value_or(false);
    }

    // Window by window: each recorded window is back in its own place and state, or (a missing one) named in
    // what the restore shows.
    void expectEveryWindowRestoredOrNamed(const std::set<std::string>& missing = {},
                                          const std::set<std::string>& reopened = {}) {
        auto restored = worldPlaces(machine);
        auto texts = shownTexts(machine);
        for (const auto& [title, place] : recorded) {
            SCOPED_TRACE(title);
            auto found = restored.find(title);
            if (reopened.contains(title)) {
                EXPECT_EQ(found, restored.end());
            } else if (missing.contains(title)) {
                EXPECT_EQ(found, restored.end());
                EXPECT_NE(texts.find("“" + title + "”"), std::string::npos) << "not named in:\n" << texts;
            } else if (found == restored.end()) {
                ADD_FAILURE() << "not there after the restore";
            } else {
                expectInPlace(found->second, place);
            }
        }
        // No window was opened beside one that was there.
        EXPECT_EQ(windowCounts(machine), countsWithout(missing));
    }
    // The recorded number of windows of each application, less the missing windows.
    std::map<std::string, int> countsWithout(const std::set<std::string>& missing) {
        auto counts = recordedCounts;
        for (const auto& title : missing) {
            const auto& bundle = recordedBundles[title];
            if (--counts[bundle] == 0) {
                counts.erase(bundle);
            }
        }
        return counts;
    }
    void expectInPlace(const Place& actual, const Place& expected) const {
        if (frameTolerance == 0) {
            EXPECT_EQ(actual, expected);
            return;
        }
        const auto& a = actual.placement;
        const auto& e = expected.placement;
        bool near = std::abs(a.x - e.x) <= frameTolerance && std::abs(a.y - e.y) <= frameTolerance &&
                    std::abs(a.width - e.width) <= frameTolerance && std::abs(a.height - e.height) <= frameTolerance;
        EXPECT_TRUE(a.display == e.display && a.desktop == e.desktop && actual.minimized == expected.minimized && near)
            << actual << " where " << expected << " was recorded";
    }

    ~ThreeDisplayDesk() {
        app.signal(SIGTERM);
        EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
    }
};

// Three windows of one application, the middle one closed before the restore: the other two stay in their own
// places (across displays); the closed one is named in the outcome. A closed window whose application opens new
// windows on command is opened again in its place, and a minimised sibling nobody recorded stays put away.
TEST(DeskloomApp, ClosingOneOfSeveralWindowsLeavesItsSiblingsInTheirOwnPlaces) {
    ThreeDisplayDesk mac("siblings");
    try {
        ASSERT_TRUE(mac.record());
        mac.act({"window", "close", mac.window("TextEdit 2")});
        mac.act({"window", "close", mac.window("ssh build")});
        mac.act({"window", "close", mac.window("Letter")});
        mac.person.settle();
        EXPECT_TRUE(mac.restore()) << "the windows it could not bring back were not told of";
        mac.person.picture("restored");
        mac.expectEveryWindowRestoredOrNamed({"TextEdit 2", "Letter"}, {"ssh build"});
        auto restored = worldPlaces(mac.machine);
        // The terminal's template opens its new windows with Command-N: the new one stands where "ssh build" was.
        ASSERT_TRUE(restored.contains("Terminal new"));
        EXPECT_EQ(restored.at("Terminal new"), mac.recorded.at("ssh build"));
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// The desktops disturbed every way a person does (windows moved, resized and minimised, an application quit, a
// desktop removed): after the restore every recorded window is back in its own place and state.
TEST(DeskloomApp, EveryWindowIsBackInItsOwnPlaceAfterTheDesktopsWereDisturbed) {
    ThreeDisplayDesk mac("disturbed");
    try {
        ASSERT_TRUE(mac.record());
        mac.act({"window", "move", mac.window("Code 1"), "400", "300"});
        mac.act({"window", "move", mac.window("TextEdit 1"), "4200", "300"});
        mac.act({"window", "resize", mac.window("Inbox"), "700", "300"});
        mac.act({"window", "minimize", mac.window("Notes")});
        mac.act({"window", "minimize", mac.window("Code 3")});
        mac.act({"app", "quit", "com.tinyspeck.slackmacgap"});
        auto side = mac.machine.read("desktops", {"3"});
        ASSERT_EQ(side.size(), 3u);
        mac.act({"desktop", "remove", std::to_string(side[1].at("id").get<int>())});
        mac.person.settle();
        mac.restore();
        mac.person.picture("restored");
        mac.expectEveryWindowRestoredOrNamed();
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// Two windows of one application traded places, so every saved place holds a window of the right application and
// nothing is to be launched: the restore still shows its outcome and puts each window back in its own place.
TEST(DeskloomApp, WindowsThatTradedPlacesAreEachPutBackInTheirOwn) {
    ThreeDisplayDesk mac("traded-places");
    try {
        ASSERT_TRUE(mac.record());
        auto inbox = mac.recorded.at("Inbox").placement;
        auto drafts = mac.recorded.at("Drafts").placement;
        auto put = [&](const std::string& title, const Placement& place) {
            mac.act({"window", "move", mac.window(title), MachineClient::number(place.x), MachineClient::number(place.y)});
            mac.act({"window", "resize", mac.window(title), MachineClient::number(place.width),
                     MachineClient::number(place.height)});
        };
        put("Inbox", drafts);
        put("Drafts", inbox);
        mac.person.settle();
        auto traded = worldPlaces(mac.machine);
        ASSERT_EQ(traded.at("Inbox"), mac.recorded.at("Drafts"));
        ASSERT_EQ(traded.at("Drafts"), mac.recorded.at("Inbox"));
        mac.restore();
        mac.person.picture("restored");
        mac.expectEveryWindowRestoredOrNamed();
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// Whether the window's centre lies on some display: a window off every display is out of a person's reach.
bool onSomeDisplay(const MachineClient& machine, const Placement& window) {
    double x = window.x + window.width / 2;
    double y = window.y + window.height / 2;
    for (const auto& display : machine.read("displays")) {
        const auto& frame = display.at("frame");
        double left = frame.at("x").get<double>();
        double top = frame.at("y").get<double>();
        if (x >= left && x < left + frame.at("width").get<double>() && y >= top &&
            y < top + frame.at("height").get<double>()) {
            return true;
        }
    }
    return false;
}

// A display unplugged and an application with windows on every display quit: the restore puts the windows of the
// displays still there in their places and leaves no window off every display; plugged back, a second restore
// puts every window back in its own place.
TEST(DeskloomApp, ARestoreWithADisplayUnpluggedLeavesNoWindowOffScreenAndPluggedBackRestoresEveryWindow) {
    ThreeDisplayDesk mac("unplugged");
    try {
        ASSERT_TRUE(mac.record());
        mac.act({"app", "quit", "com.apple.TextEdit"});
        mac.act({"display", "unplug", "3"});
        // Time for what the program does when a display goes (its desktops' windows are moved and told of).
        mac.machine.pass(10);
        mac.restore();
        mac.person.picture("restored-unplugged");
        auto restored = worldPlaces(mac.machine);
        for (const auto& [title, place] : mac.recorded) {
            SCOPED_TRACE(title);
            auto found = restored.find(title);
            ASSERT_NE(found, restored.end());
            EXPECT_TRUE(onSomeDisplay(mac.machine, found->second.placement)) << found->second;
            if (place.placement.display != 3) {
                EXPECT_EQ(found->second, place);
            }
        }

        mac.act({"display", "plug", "3"});
        mac.machine.pass(10);
        mac.restore();
        mac.person.picture("restored-plugged-back");
        mac.expectEveryWindowRestoredOrNamed();
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// A workspace recorded, the program quit and started again (the Mac restarted with it), the desktops disturbed: the
// restore finds every window the recording saw without the identities of the earlier run, opens none beside one that
// is there and minimises none of them; a closed window whose application opens new ones on command is opened again in
// its place, another is named. Then, in the same run, a display unplugged: the restore leaves its layouts out and
// says so, and the windows recorded there (their desktops followed onto the built-in display) keep their places and
// take no closed sibling's; plugged back, every window is in its own place or named by its own title.
TEST(DeskloomApp, AWorkspaceRecordedBeforeAStartAgainComesBackWindowByWindowAndWithADisplayUnplugged) {
    ThreeDisplayDesk mac("later-session");
    try {
        ASSERT_TRUE(mac.record());
        ASSERT_TRUE(mac.startAgain());
        mac.person.picture("started-again");
        // The Mac started again with its applications where they were: one startup disk for both runs, so the
        // applications' saved paths are the running ones.
        std::vector<std::string> disks;
        for (const auto& entry : std::filesystem::directory_iterator(mac.desk.data + "/deskloom-simulator")) {
            // Beside the disks lies the user's own state (the privacy decisions), which is no disk.
            if (entry.is_directory()) {
                disks.push_back(entry.path().filename().string());
            }
        }
        EXPECT_EQ(disks, std::vector<std::string>{"mac-0"});
        mac.act({"window", "move", mac.window("Code 1"), "400", "300"});
        mac.act({"window", "resize", mac.window("Inbox"), "700", "300"});
        mac.act({"window", "minimize", mac.window("Notes")});
        mac.act({"window", "close", mac.window("TextEdit 2")});
        mac.act({"window", "close", mac.window("ssh build")});
        mac.act({"app", "quit", "com.tinyspeck.slackmacgap"});
        mac.person.settle();
        EXPECT_TRUE(mac.restore()) << "the window it could not bring back was not told of";
        mac.person.picture("restored");
        auto checkEveryWindow = [&] {
            mac.expectEveryWindowRestoredOrNamed({"TextEdit 2"}, {"ssh build"});
            auto restored = worldPlaces(mac.machine);
            ASSERT_TRUE(restored.contains("Terminal new"));
            EXPECT_EQ(restored.at("Terminal new"), mac.recorded.at("ssh build"));
        };
        checkEveryWindow();

        mac.act({"display", "unplug", "3"});
        mac.machine.pass(10);
        mac.person.settle();
        auto unplugged = worldPlaces(mac.machine);
        EXPECT_TRUE(mac.restore()) << "the absent display was not told of";
        mac.person.picture("restored-unplugged");
        std::set<int> sideDesktops;
        int sideWindows = 0;
        // What the workspace holds of it: its desktops and their windows but the minimised ones.
        for (const auto& [title, place] : mac.recorded) {
            if (place.placement.display == 3 && !place.minimized) {
                sideDesktops.insert(place.placement.desktop);
                ++sideWindows;
            }
        }
        auto told = "Side is not connected. Left out: " + std::to_string(sideDesktops.size()) + " layouts, " +
                    std::to_string(sideWindows) + " windows.";
        auto texts = shownTexts(mac.machine);
        EXPECT_NE(texts.find(told), std::string::npos) << "not told in:\n" << texts;
        EXPECT_NE(texts.find("“TextEdit 2”"), std::string::npos) << "not named in:\n" << texts;
        auto restored = worldPlaces(mac.machine);
        for (const auto& [title, place] : mac.recorded) {
            SCOPED_TRACE(title);
            if (title == "TextEdit 2" || title == "ssh build") {
                continue;
            }
            auto found = restored.find(title);
            ASSERT_NE(found, restored.end());
            // Left out: where its desktop followed it, as the restore found it.
            EXPECT_EQ(found->second, place.placement.display == 3 ? unplugged.at(title) : place);
        }
        EXPECT_EQ(windowCounts(mac.machine), mac.countsWithout({"TextEdit 2"}));

        mac.act({"display", "plug", "3"});
        mac.machine.pass(10);
        mac.person.settle();
        EXPECT_TRUE(mac.restore());
        mac.person.picture("restored-plugged-back");
        checkEveryWindow();
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// The default world as a new user tries it, over two runs of the program. In the first, windows moved, the desktops
// stashed and resumed, then the workspace restored: it takes the resumed windows as its own and puts them back.
// Started again (the Mac restarted too), windows disturbed and the workspace restored; then, in that run, stashed,
// resumed and restored again. Each time every window is back in its place, none opened beside it, none minimised,
// and the restore has nothing to tell.
TEST(DeskloomApp, TheDefaultWorldComesBackAfterAResumeAndAfterAStartAgain) {
    ThreeDisplayDesk mac("default-later", "", false);
    mac.frameTolerance = 2;
    try {
        ASSERT_TRUE(mac.record());
        ASSERT_TRUE(closeManageWorkspaces(mac.machine, mac.person, ManageClosing::commandW));
        auto stashResumeAndRestore = [&](const std::string& moved) {
            mac.act({"window", "move", mac.window(moved), "420", "360"});
            mac.person.settle();
            ASSERT_TRUE(stashAllDesktops(mac.machine, mac.person));
            ASSERT_TRUE(resumeStash(mac.machine, mac.person));
            EXPECT_FALSE(mac.restore()) << "the restore's outcome waits to be acknowledged";
            mac.expectEveryWindowRestoredOrNamed();
        };
        {
            SCOPED_TRACE("in the run that recorded");
            mac.act({"window", "resize", mac.window("Start Page"), "900", "600"});
            stashResumeAndRestore("zsh — 80×24");
        }
        ASSERT_TRUE(mac.startAgain());
        mac.person.picture("started-again");
        {
            SCOPED_TRACE("after a start again");
            mac.act({"window", "move", mac.window("Workspace canvas"), "60", "50"});
            mac.act({"window", "minimize", mac.window("Deskloom — Machine.cpp")});
            mac.act({"window", "move", mac.window("ssh build"), "500", "400"});
            mac.person.settle();
            EXPECT_FALSE(mac.restore()) << "the restore's outcome waits to be acknowledged";
            mac.person.picture("restored");
            mac.expectEveryWindowRestoredOrNamed();
        }
        {
            SCOPED_TRACE("stashed and resumed after a start again");
            stashResumeAndRestore("Start Page");
        }
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.app.errorText();
    }
}

// The viewer draws the screens smaller than they are: the stage rail, with a profile card and the stash below it
// (its list then scrolls, with a fading edge), is drawn as at full size, only smaller. Its card is not drawn larger
// and cut at the rail's edge.
TEST(DeskloomApp, TheStageRailDrawnSmallerIsTheSameRailSmaller) {
    Desk desk("app-stage-rail");
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "stage-rail");
    // In this test's own folder: the grouped and the whole run of this program may run at once.
    auto folder = std::filesystem::path(desk.home).parent_path().string() + "/";
    try {
        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::closeButton));
        ASSERT_TRUE(stashAllDesktops(machine, person));
        // The rail comes in at the built-in display's left edge once the pointer rests there.
        machine.movePointer(Point{300, 400});
        machine.pass(0.5);
        machine.movePointer(Point{0, 400});
        machine.pass(1.0);
        person.settle();
        for (const auto* scale : {"1", "0.5"}) {
            auto reply = machine.call("capture", {folder + "rail-at-" + scale + ".png", scale});
            ASSERT_EQ(reply.status, 0) << reply.errors;
        }
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    QImage full(QString::fromStdString(folder + "rail-at-1.png"));
    QImage half(QString::fromStdString(folder + "rail-at-0.5.png"));
    ASSERT_FALSE(full.isNull() || half.isNull());
    // The rail's part of the built-in display: its left 220 points, from under the menu bar down to the dock.
    QImage expected = full.copy(0, 40, 220, 700).scaled(110, 350, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage drawn = half.copy(0, 20, 110, 350);
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            QColor a = expected.pixelColor(x, y), b = drawn.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >
                                 90
                             ? 1
                             : 0;
        }
    }
    EXPECT_LT(differing, expected.width() * expected.height() / 50) << "the rail drawn smaller differs";
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// Each settings page with a text only it shows.
struct SettingsPage {
    const char* title;
    const char* role;
    const char* shows;
};
constexpr SettingsPage settingsPages[] = {
    {"Stage", "AXCheckBox", "Hide Stage"},
    {"Stashed Workspace", "AXStaticText", "Apps kept running by default when stashing"},
    {"Desktop Migration", "AXCheckBox", "Automatically migrate desktops"},
    {"General", "AXCheckBox", "Launch at login"},
    {"Permissions", "AXStaticText", "Accessibility"},
    {"About", "AXStaticText", "Official Website"},
};

// Clicks each page's row in the open Preferences section of Manage Workspaces: its page shows, the one before
// goes.
void visitEverySettingsPage(const MachineClient& machine, Person& person, const std::string& step) {
    const SettingsPage* shown = nullptr;
    for (const auto& page : settingsPages) {
        SCOPED_TRACE(page.title);
        ASSERT_TRUE(person.click("AXStaticText", page.title)) << "no row";
        EXPECT_TRUE(person.element(page.role, page.shows)) << "the page does not show";
        if (shown) {
            EXPECT_TRUE(machine.wait("no-element", 5, {shown->shows, shown->role})) << shown->title << " stayed";
        }
        shown = &page;
        person.picture(step + "-" + page.title);
    }
}

// Settings through the status item's panel and Manage Workspaces, as a person reaches them: "Settings..." with no
// workspace opens the window on no profile, and the Preferences section opens on Stage; with a workspace it opens
// on the settings at once. Every page shows, and the program runs on to a clean end.
TEST(DeskloomApp, EverySettingsPageOpensThroughThePanelAndThroughManageWorkspaces) {
    Desk desk("app-settings");
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "settings");
    try {
        ASSERT_TRUE(person.openStatusMenu());
        ASSERT_TRUE(person.click("AXStaticText", "Settings..."));
        ASSERT_TRUE(person.element("AXWindow", "Manage Workspaces"));
        EXPECT_TRUE(person.element("AXStaticText", "No Workspaces"));
        ASSERT_TRUE(person.click("AXStaticText", "Preferences"));
        EXPECT_TRUE(person.element("AXCheckBox", "Hide Stage")) << "the section opened on another page";
        visitEverySettingsPage(machine, person, "no-workspace");

        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::closeButton));
        ASSERT_TRUE(person.openStatusMenu());
        ASSERT_TRUE(person.click("AXStaticText", "Settings..."));
        ASSERT_TRUE(person.element("AXWindow", "Manage Workspaces"));
        EXPECT_TRUE(person.element("AXCheckBox", "Hide Stage")) << "not opened on the settings";
        visitEverySettingsPage(machine, person, "with-workspace");
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// The default world grants no Automation: onboarding's "Grant", the system's prompt allowed, "Get Started".
bool grantAutomationAndGetStarted(const MachineClient& machine, Person& person) {
    if (!person.click("AXButton", "Grant")) {
        return false;
    }
    bool allowed = false;
    for (int step = 0; step < 50 && !allowed; ++step) {
        allowed = machine.call("consent", {"allow"}).status == 0;
        if (!allowed) {
            machine.pass(0.1);
        }
    }
    person.settle();
    if (!allowed || !machine.wait("enabled", 10, {"Get Started", "AXButton"})) {
        return false;
    }
    return person.click("AXButton", "Get Started") && machine.wait("no-element", 10, {"Get Started", "AXButton"});
}

// Whether the status item's panel offers a stash (opened, read and closed again).
bool stashOffered(const MachineClient& machine, Person& person) {
    if (!person.openStatusMenu()) {
        ADD_FAILURE() << "the panel did not open";
        return false;
    }
    bool offered = !machine.find("AXStaticText", "Stashed Workspace").empty();
    machine.read("keys", {"press", "escape"});
    person.settle();
    return offered;
}

// The default world as a new user tries it: a window closed and one moved, then everything stashed (every
// application quit, one desktop left on each display) and resumed. The resume ends with no issue (its overlay goes
// by itself and the stash, kept after any issue, is gone) and brings back exactly what was stashed: the windows on
// their own desktops and frames, the closed one not.
TEST(DeskloomApp, TheDefaultWorldStashedAndResumedComesBackExactly) {
    Desk desk("app-default-stash");
    RunningApp app(Launch{desk.home, desk.data, "", true});
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "default-stash");
    try {
        ASSERT_TRUE(grantAutomationAndGetStarted(machine, person));
        std::map<std::string, int> ids;
        for (const auto& window : machine.read("windows")) {
            ids[window.value("title", "")] = window.value("id", 0);
        }
        machine.read("window", {"close", std::to_string(ids.at("Documentation"))});
        machine.read("window", {"move", std::to_string(ids.at("zsh — 80×24")), "420", "360"});
        // Inside the visible frame: the world leaves it 2 points under the Dock, where a restore does not put it.
        machine.read("window", {"move", std::to_string(ids.at("Workspace canvas")), "60", "50"});
        person.settle();
        auto stashed = windowList(machine, defaultWorldApplications);
        ASSERT_EQ(stashed.size(), 7u);
        person.picture("before-stash");
        ASSERT_TRUE(stashAllDesktops(machine, person));
        EXPECT_TRUE(windowList(machine, defaultWorldApplications).empty()) << "the stash quit no application";
        ASSERT_TRUE(resumeStash(machine, person));
        person.picture("resumed");
        EXPECT_EQ(windowList(machine, defaultWorldApplications), stashed);
        EXPECT_FALSE(stashOffered(machine, person)) << "the stash was kept: the resume had an issue";
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// A workspace recorded on the default world, the desktops stashed and resumed, then the workspace restored from
// its submenu: the resumed windows are the workspace's own windows, so the restore finds them all, minimises none
// and ends with no issue to acknowledge; every window stays as the resume left it.
TEST(DeskloomApp, ARestoreRightAfterAResumeTakesTheResumedWindowsAsItsOwn) {
    Desk desk("app-restore-after-resume");
    RunningApp app(Launch{desk.home, desk.data, "", true});
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "restore-after-resume");
    try {
        ASSERT_TRUE(grantAutomationAndGetStarted(machine, person));
        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));
        ASSERT_TRUE(stashAllDesktops(machine, person));
        ASSERT_TRUE(resumeStash(machine, person));
        auto resumed = windowList(machine, defaultWorldApplications);
        ASSERT_EQ(resumed.size(), 8u);

        ASSERT_TRUE(person.openStatusMenu());
        auto profile = person.element("AXStaticText", "Browsing & Development");
        ASSERT_TRUE(profile);
        machine.movePointer(MachineClient::centre(*profile));
        auto restore = person.element("AXStaticText", "Restore");
        ASSERT_TRUE(restore);
        machine.click(MachineClient::centre(*restore));
        person.settle();
        EXPECT_FALSE(person.element("AXButton", "Close")) << "the restore's outcome waits to be acknowledged";
        person.picture("restored");
        EXPECT_EQ(windowList(machine, defaultWorldApplications), resumed);
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// The names of the workspaces a profiles file holds (its list is Base64 data under the shared store's key); none when
// it holds none or cannot be read.
std::vector<std::string> storedProfileNames(const std::string& path) {
    std::vector<std::string> names;
    auto file = json::parse(fileText(path).value_or(""), nullptr, false);
    if (!file.is_object() || !file.contains("com.quorvane.Deskloom.Default")) {
        return names;
    }
    auto data = Foundation::Data::fromBase64(file["com.quorvane.Deskloom.Default"].value("data", ""));
    auto list = json::parse(data ? data->toString() : "", nullptr, false);
    for (const auto& profile : list.is_array() ? list : json::array()) {
        names.push_back(profile.value("name", ""));
    }
    return names;
}

// Quits through the panel when some change cannot be saved: "Quit" asks first, naming what would be lost, and "Quit
// Anyway" ends the program.
std::optional<int> quitAnywayFromThePanel(RunningApp& app, const MachineClient& machine, const Person& person,
                                          const std::vector<std::string>& named) {
    if (!person.openStatusMenu() || !person.click("AXStaticText", "Quit")) {
        return std::nullopt;
    }
    EXPECT_TRUE(person.element("AXStaticText", "Some changes are not saved")) << "the quit did not ask";
    EXPECT_TRUE(shown(machine, named)) << "the quit did not name what is lost";
    auto anyway = person.element("AXButton", "Quit Anyway");
    if (!anyway) {
        return std::nullopt;
    }
    machine.click(MachineClient::centre(*anyway));
    try {
        machine.call("wait", {"idle", "10"});
    } catch (const std::exception&) {
    }
    return app.exitStatus();
}

// Saves that fail while the program runs (the disk of its settings folder full, later the folder read-only) are told
// as they fail, kept, and written once they can be, with no change asked for; what still cannot be written at quit is
// named before the program ends and as it ends. The stored file stays whole throughout, and the next launch finds
// what was saved and nothing that was not.
TEST(DeskloomApp, ChangesThatCannotBeSavedAreToldKeptWrittenOnceTheyCanBeAndNamedAtQuit) {
    Desk desk("app-unsaved");
    const std::string defaults = desk.home + "/.config/deskloom/defaults";
    const std::string profiles = defaults + "/WorkspaceStoreV2.json";
    {
        RunningApp app(desk.launch());
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10));
        Person person(machine, "unsaved");
        ASSERT_TRUE(person.recordWorkspace());
        person.settle();
        const auto recorded = fileText(profiles);
        ASSERT_EQ(storedProfileNames(profiles), std::vector<std::string>{"New workspace"});

        machine.read("files", {"full", defaults});
        ASSERT_TRUE(person.renameShownProfile("New workspace", "Deep work"));
        EXPECT_TRUE(person.element("AXStaticText", "Changes could not be saved")) << "the failed save was not told";
        EXPECT_TRUE(shown(machine, {"Deskloom could not save your workspaces", "enough space", "tries again"}));
        person.picture("full-disk-told");
        EXPECT_EQ(fileText(profiles), recorded);
        ASSERT_TRUE(person.click("AXButton", "OK"));

        machine.read("files", {"clear", defaults});
        EXPECT_TRUE(machine.wait("element", 120, {"Your changes to your workspaces are saved now.", "AXStaticText"}))
            << "the kept change was not written once it could be";
        EXPECT_EQ(storedProfileNames(profiles), std::vector<std::string>{"Deep work"});
        person.settle();

        machine.read("files", {"read-only", defaults});
        ASSERT_TRUE(person.renameShownProfile("Deep work", "Later"));
        EXPECT_TRUE(person.element("AXStaticText", "Changes could not be saved"));
        EXPECT_TRUE(shown(machine, {"Deskloom could not save your workspaces", "read-only"}));
        const auto saved = fileText(profiles);
        ASSERT_TRUE(person.click("AXButton", "OK"));
        EXPECT_EQ(quitAnywayFromThePanel(app, machine, person, {"your workspaces", "read-only"}), 0) << app.errorText();
        EXPECT_NE(app.errorText().find("Deskloom could not save changes to your workspaces"), std::string::npos)
            << app.errorText();
        EXPECT_EQ(fileText(profiles), saved);
        EXPECT_EQ(storedProfileNames(profiles), std::vector<std::string>{"Deep work"});
    }
    auto names = profilesAfterARelaunch(desk, "unsaved");
    EXPECT_NE(std::find(names.begin(), names.end(), "Deep work"), names.end()) << "what was saved is gone";
    EXPECT_EQ(std::find(names.begin(), names.end(), "Later"), names.end()) << "what was not saved came back";
}

// A settings folder that cannot be written from the start (read-only) ends nothing: Deskloom starts, writing nothing
// that does not change. With its profiles file unreadable and no room for a copy, it says so; a workspace recorded then
// is kept but told as not saved, and the quit names it as lost. The damaged file is never written over, and the next
// launch, with the folder writable again, keeps its copy, tells of it, and has no workspace that was not saved.
TEST(DeskloomApp, ASettingsFolderThatCannotBeWrittenFromTheStartIsNoCrashAndNothingIsReportedSaved) {
    Desk desk("app-read-only-settings");
    const std::string defaults = desk.home + "/.config/deskloom/defaults";
    const std::string profiles = defaults + "/WorkspaceStoreV2.json";
    const std::string damaged = "{\"com.quorvane.Deskloom.Default\": {\"data\": \"cut";
    std::ofstream(profiles, std::ios::binary) << damaged;
    const auto settings = fileText(defaults + "/com.quorvane.Deskloom.json");
    {
        RunningApp app(desk.launch(), "read-only:" + defaults);
        ASSERT_FALSE(app.controlSocket().empty()) << "the launch ended: " << app.errorText();
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10));
        Person person(machine, "read-only-settings");
        EXPECT_TRUE(shown(machine, {"could not be read, and no copy of them could be kept"}));
        person.picture("told");
        ASSERT_TRUE(person.click("AXButton", "OK"));
        ASSERT_TRUE(person.recordWorkspace());
        EXPECT_TRUE(person.element("AXStaticText", "“New workspace” was recorded, but it could not be saved: your saved "
                                                   "workspaces cannot be read, and no copy of them could be kept. "
                                                   "Deskloom keeps it and saves it as soon as it can; if Deskloom quits "
                                                   "before then, it is lost."))
            << "the recording was reported as saved";
        person.picture("recorded-not-saved");
        ASSERT_TRUE(person.click("AXButton", "OK"));
        EXPECT_EQ(quitAnywayFromThePanel(app, machine, person, {"your workspaces", "cannot be read"}), 0)
            << app.errorText();
        EXPECT_NE(app.errorText().find("Deskloom could not save changes to your workspaces"), std::string::npos)
            << app.errorText();
    }
    EXPECT_EQ(fileText(profiles), damaged);
    EXPECT_EQ(fileText(defaults + "/com.quorvane.Deskloom.json"), settings);
    EXPECT_FALSE(std::filesystem::exists(defaults + "/WorkspaceStoreV2.unreadable.json"));

    RunningApp again(desk.launch());
    MachineClient machine(again.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "read-only-settings-relaunched");
    EXPECT_TRUE(shown(machine, {"could not be read", defaults + "/WorkspaceStoreV2.unreadable.json"}));
    EXPECT_EQ(fileText(defaults + "/WorkspaceStoreV2.unreadable.json"), damaged);
    ASSERT_TRUE(person.click("AXButton", "OK"));
    ASSERT_TRUE(person.openStatusMenu());
    EXPECT_EQ(machine.find("AXStaticText", "New workspace").size(), 1u) << "a workspace that was not saved came back";
    again.signal(SIGTERM);
    EXPECT_EQ(again.exitStatus(), 0) << again.errorText();
}

// A full disk under the log folder costs the lines logged to it and nothing else. Full from the start, the program
// starts, records and restores, and no log file appears; once there is room its lines are written again. Full under an
// open log file (the next launch goes on in it), a restore's lines are lost, the restore is done and the program ends
// cleanly, the last flush included.
TEST(DeskloomApp, AFullLogDiskLosesOnlyTheLogLinesAndNeitherStopsNorHangsTheProgram) {
    Desk desk("app-full-logs");
    const std::string logs = desk.data + "/Deskloom/Logs";
    // A returning user's, there already.
    std::filesystem::create_directories(logs);
    const auto restoresLogged = [&] {
        long count = 0;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(logs, missing)) {
            std::istringstream lines(fileText(entry.path().string()).value_or(""));
            for (std::string line; std::getline(lines, line);) {
                count += line.find("Workspace restore started") != std::string::npos ? 1 : 0;
            }
        }
        return count;
    };
    const auto restore = [](const MachineClient& machine, Person& person) {
        return startRestore(machine, person, "New workspace") && watchRestoreOverlay(machine, person);
    };
    {
        RunningApp app(desk.launch(), "full:" + logs);
        ASSERT_FALSE(app.controlSocket().empty()) << "the launch ended: " << app.errorText();
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10));
        Person person(machine, "full-logs");
        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));
        ASSERT_TRUE(restore(machine, person));
        std::error_code missing;
        EXPECT_TRUE(std::filesystem::directory_iterator(logs, missing) == std::filesystem::directory_iterator())
            << "a log file was written to a full disk";

        machine.read("files", {"clear", logs});
        ASSERT_TRUE(restore(machine, person));
        app.signal(SIGTERM);
        EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
    }
    const long logged = restoresLogged();
    EXPECT_GE(logged, 1) << "nothing was logged once the disk had room";
    {
        RunningApp app(desk.launch());
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10));
        machine.read("files", {"full", logs});
        Person person(machine, "full-logs-open");
        ASSERT_TRUE(restore(machine, person));
        app.signal(SIGTERM);
        EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
    }
    EXPECT_EQ(restoresLogged(), logged) << "a restore's lines were written to a full disk";
}

// An application that hangs (its Accessibility never answers) is named: the recording says it did not respond, and a
// restore that cannot move its window, though the window is there, says it is not responding rather than that no
// window was found.
TEST(DeskloomApp, AnApplicationThatDoesNotRespondIsNamedInTheRecordingAndInTheRestore) {
    Desk desk("app-hung");
    auto world = json::parse(fileText(endToEndWorld()).value());
    for (auto& application : world["applications"]) {
        if (application["bundleIdentifier"] == "com.example.app.notes") {
            application["accessibility"] = {{"hung", true}};
        }
    }
    const std::string worldPath = desk.home + "/hung-notes.json";
    std::ofstream(worldPath) << world.dump();
    RunningApp app(Launch{desk.home, desk.data, worldPath, true});
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "hung");
    ASSERT_TRUE(person.recordWorkspace());
    EXPECT_TRUE(person.element("AXStaticText", "Notes did not respond while the workspace was recorded, so its windows "
                                               "may be missing from the workspace or incomplete. Record the workspace "
                                               "again once it responds."))
        << "the recording did not name the application that did not respond";
    person.picture("recorded");
    ASSERT_TRUE(person.click("AXButton", "OK"));
    ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));

    for (const auto& window : machine.windowsOf("com.example.app.notes")) {
        machine.read("window", {"move", std::to_string(window.at("id").get<int>()), "300", "300"});
    }
    person.settle();
    ASSERT_TRUE(startRestore(machine, person, "New workspace"));
    EXPECT_TRUE(machine.wait("element", 120, {"Notes is not responding, so its window could not be restored. Try again "
                                              "once it responds.",
                                              "AXStaticText"}))
        << "the restore did not say Notes is not responding";
    person.picture("restored");
    EXPECT_FALSE(shown(machine, {"Cannot find a window for Notes"}));
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// A world file beside the desk: the end-to-end world with its settings changed.
std::string endToEndWorldWith(const Desk& desk, const std::function<void(json&)>& change) {
    std::ifstream file(endToEndWorld());
    auto world = json::parse(file);
    change(world);
    auto path = desk.home + "/../world.json";
    std::ofstream(path) << world.dump(1);
    return path;
}

// The middle of a frame the machine answers.
Point middleOf(const json& frame) { return MachineClient::centre(json{{"frame", frame}}); }

// The application window of that title, as the window server lists it.
std::optional<json> windowTitled(const MachineClient& machine, const std::string& title) {
    for (const auto& window : machine.read("windows")) {
        if (window.value("title", "") == title) {
            return window;
        }
    }
    return std::nullopt;
}

// Whether the window is full screen: alone on a full-screen desktop of the display it fills.
bool onAFullScreenDesktop(const MachineClient& machine, const std::string& title) {
    auto window = windowTitled(machine, title);
    if (!window || !window->value("fullScreen", false) || window->at("desktops").size() != 1) {
        return false;
    }
    for (const auto& desktop : machine.read("desktops")) {
        if (desktop.at("id") == window->at("desktops").front()) {
            return desktop.value("fullScreen", false) && desktop.value("window", 0) == window->at("id").get<int>() &&
                   desktop.at("display") == window->at("display");
        }
    }
    return false;
}

// Two windows taken into full screen, one by a click on its green button and one through the socket, each on a
// desktop of its own; recorded so, taken out of full screen, and restored: both are full screen again.
TEST(DeskloomApp, WindowsRecordedFullScreenAreRestoredFullScreen) {
    Desk desk("app-full-screen");
    RunningApp app(desk.launch());
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "full-screen");
    try {
        auto editor = windowTitled(machine, "Editor 1");
        ASSERT_TRUE(editor);
        machine.click(middleOf(editor->at("buttons").at("fullScreen")));
        auto notes = windowTitled(machine, "Notes 1");
        ASSERT_TRUE(notes);
        machine.read("window", {"fullscreen", std::to_string(notes->at("id").get<int>()), "on"});
        // The application's full-screen time (an idle machine may still have it to come).
        machine.pass(1);
        person.settle();
        ASSERT_TRUE(onAFullScreenDesktop(machine, "Editor 1"));
        ASSERT_TRUE(onAFullScreenDesktop(machine, "Notes 1"));
        person.picture("full-screen");
        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));

        // Out of full screen again: the socket, and the green button of the one on the screen (under the menu bar
        // now).
        machine.read("window", {"fullscreen", std::to_string(editor->at("id").get<int>()), "off"});
        notes = windowTitled(machine, "Notes 1");
        ASSERT_TRUE(notes->value("onScreen", false));
        machine.click(middleOf(notes->at("buttons").at("fullScreen")));
        machine.pass(1);
        person.settle();
        ASSERT_FALSE(windowTitled(machine, "Editor 1")->value("fullScreen", true));
        ASSERT_FALSE(windowTitled(machine, "Notes 1")->value("fullScreen", true));
        person.picture("windowed");

        ASSERT_TRUE(startRestore(machine, person, "New workspace"));
        watchRestoreOverlay(machine, person);
        person.picture("restored");
        EXPECT_TRUE(onAFullScreenDesktop(machine, "Editor 1"));
        EXPECT_TRUE(onAFullScreenDesktop(machine, "Notes 1"));
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

// The person allows Automation once, with a click on the system's prompt, and quits with Command-Q while the
// status item's panel is open; the next start remembers the answer: no onboarding, no prompt, the panel opens.
TEST(DeskloomApp, TheConsentGivenOnceIsKeptAcrossARelaunchAndCommandQFromThePanelQuits) {
    Desk desk("app-consent-kept");
    auto world = endToEndWorldWith(desk, [](json& world) { world["settings"].erase("automation"); });
    Launch launch{desk.home, desk.data, world, true};
    {
        RunningApp app(launch);
        MachineClient machine(app.controlSocket());
        ASSERT_TRUE(machine.wait("idle", 10));
        Person person(machine, "consent-kept");
        try {
            ASSERT_TRUE(person.click("AXButton", "Grant"));
            std::optional<json> shown;
            for (int step = 0; step < 50 && !shown; ++step) {
                auto consent = machine.read("consent");
                if (consent.contains("shown")) {
                    shown = consent.at("shown");
                } else {
                    machine.pass(0.1);
                }
            }
            ASSERT_TRUE(shown) << "no prompt on the screens";
            EXPECT_EQ(shown->at("target"), "com.apple.systemevents");
            person.picture("prompt");
            machine.click(middleOf(shown->at("allow")));
            person.settle();
            ASSERT_TRUE(machine.wait("enabled", 10, {"Get Started", "AXButton"}));
            ASSERT_TRUE(person.click("AXButton", "Get Started"));
            ASSERT_TRUE(person.openStatusMenu());
            machine.read("keys", {"press", "q", "command"});
            try {
                machine.call("wait", {"idle", "10"});
            } catch (const std::exception&) {
                // The program ended meanwhile, and its socket with it.
            }
        } catch (const std::exception& error) {
            FAIL() << error.what() << "\n" << app.errorText();
        }
        EXPECT_EQ(app.exitStatus(), 0) << "Command-Q did not quit\n" << app.errorText();
    }
    RunningApp again(launch);
    MachineClient machine(again.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "consent-kept-relaunched");
    try {
        EXPECT_TRUE(machine.find("AXButton", "Get Started").empty()) << "onboarding came back";
        EXPECT_TRUE(machine.read("consent").at("prompts").empty()) << "the system asked again";
        EXPECT_TRUE(person.openStatusMenu());
        person.picture("relaunched");
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << again.errorText();
    }
    again.signal(SIGTERM);
    EXPECT_EQ(again.exitStatus(), 0) << again.errorText();
}

// The editor's template opens its new windows with an AppleScript, and the person has denied Deskloom control of
// the editor: the restore asks nothing, does not hang, and tells the template's error (the system's refusal).
TEST(DeskloomApp, ADeniedConsentForAnApplicationIsShownAsItsTemplatesError) {
    Desk desk("app-denied-consent");
    auto world = endToEndWorldWith(
        desk, [](json& world) { world["settings"]["automation"]["com.example.app.editor"] = "denied"; });
    auto folder = std::filesystem::path(desk.data) / "Deskloom" / "Custom Templates";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Editor.yaml") << "bundleIds: [com.example.app.editor]\nargs: none\n\n"
                                             "launchApplication:\n  shell: |\n    open -b {{bundleId}}\n\n"
                                             "openNewWindow:\n  appleScript: |\n"
                                             "    tell application id \"com.example.app.editor\"\n"
                                             "      make new window\n    end tell\n";
    RunningApp app(Launch{desk.home, desk.data, world, true});
    MachineClient machine(app.controlSocket());
    ASSERT_TRUE(machine.wait("idle", 10));
    Person person(machine, "denied-consent");
    try {
        ASSERT_TRUE(person.recordWorkspace());
        ASSERT_TRUE(closeManageWorkspaces(machine, person, ManageClosing::commandW));
        auto closed = windowTitled(machine, "Editor 2");
        ASSERT_TRUE(closed);
        machine.read("window", {"close", std::to_string(closed->at("id").get<int>())});
        person.settle();
        ASSERT_TRUE(startRestore(machine, person, "New workspace"));
        bool told = false;
        for (int step = 0; step < 600 && !told; ++step) {
            machine.pass(0.1);
            told = !machine.find("AXButton", "Close").empty();
        }
        person.picture("restored");
        ASSERT_TRUE(told) << "the restore told nothing";
        auto texts = shownTexts(machine);
        EXPECT_NE(texts.find("Not authorized to send Apple events to Editor."), std::string::npos) << texts;
        EXPECT_TRUE(machine.read("consent").at("prompts").empty()) << "a denied application is not asked again";
        EXPECT_FALSE(windowTitled(machine, "Editor new")) << "no window opened against the denial";
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << app.errorText();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.errorText();
}

} // namespace DeskloomAppTests
