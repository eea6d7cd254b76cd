#include "Deskloom/tests/DeskloomAppDriving.hpp"
#include "Deskloom/tests/DeskloomAppScreens.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace DeskloomAppRestoreTests {

using namespace DeskloomAppDriving;
using nlohmann::json;

// The person at the simulated Mac in these scenarios: a step that goes wrong fails the test.
class Person : public Hands {
public:
    using Hands::Hands;
    void noteFailure(const std::string& what) const override { ADD_FAILURE() << what; }
};

// A returning user's Mac of three displays with the program on it, quit and started again as the scenario asks
// (each start loads the Mac afresh from its world, as a Mac that was restarted), and the workspace recorded on it.
class ThreeDisplayMac {
public:
    explicit ThreeDisplayMac(const std::string& label) : folder_(makeTestFolder("app-" + label).path()) {
        launch_ = Launch{folder_ + "/home", folder_ + "/data", threeDisplaysWorld(), true};
        ::mkdir(launch_.home.c_str(), 0700);
        ::mkdir(launch_.dataHome.c_str(), 0700);
        finishOnboarding(launch_.home);
        start();
    }
    ~ThreeDisplayMac() { quit(); }
    ThreeDisplayMac(const ThreeDisplayMac&) = delete;
    ThreeDisplayMac& operator=(const ThreeDisplayMac&) = delete;

    // Quits as a person does (the program saves first) and starts the program again on the same state.
    void startAgain() {
        quit();
        start();
    }
    std::string errorText() const { return app_ ? app_->errorText() : std::string(); }

    bool record() {
        if (!person.openCreatePanel() || !person.createWorkspace()) {
            return false;
        }
        recorded = worldPlaces(machine);
        recordedCounts = windowCounts(machine);
        return true;
    }
    // Restores the workspace from its submenu; whether its outcome asks to be read (nothing when it never ended).
    std::optional<bool> restore() {
        if (!startRestore(machine, person, threeDisplaysProfile)) {
            ADD_FAILURE() << "the workspace's Restore was not there";
            return std::nullopt;
        }
        auto told = restoreOutcomeTold(machine, person.hostPID());
        if (!told) {
            ADD_FAILURE() << "the restore showed no outcome or never ended";
        }
        return told;
    }

    // Closes an outcome that asks to be read, as a person does once they have read it.
    void acknowledge() {
        if (!person.click("AXButton", "Close")) {
            ADD_FAILURE() << "the outcome has no Close";
        }
    }

    void act(const std::string& verb, const std::vector<std::string>& arguments) { machine.read(verb, arguments); }
    std::string window(const std::string& title) const { return std::to_string(windowNumbers(machine).at(title)); }
    // The application opens a document of that name (a file the person has).
    void openDocument(const std::string& bundle, const std::string& name) {
        auto path = folder_ + "/" + name;
        std::ofstream(path) << name;
        act("open", {"-b", bundle, path});
    }
    double clock() const { return machine.read("clock").at("now").get<double>(); }

    MachineClient machine{""};
    Person person{machine};
    std::map<std::string, Place> recorded;
    std::map<std::string, int> recordedCounts;

private:
    void start() {
        app_.emplace(launch_);
        machine = MachineClient(app_->controlSocket());
        if (!machine.wait("idle", 10)) {
            ADD_FAILURE() << "the program never went quiet after its start";
        }
    }
    void quit() {
        if (!app_) {
            return;
        }
        app_->signal(SIGTERM);
        EXPECT_EQ(app_->exitStatus(), 0) << app_->errorText();
        app_.reset();
    }

    std::string folder_;
    Launch launch_;
    std::optional<RunningApp> app_;
};

// Where each recorded window stands after a restore, by what the restore was to do with it.
struct Outcome {
    // A closed saved window's place holds a window of another title (its application opens none of its own).
    std::map<std::string, std::string> standIns;
    // A closed saved window opened anew by its template, under the title its application gives a new window.
    std::map<std::string, std::string> openedAnew;
    // A saved window whose window now shows another title.
    std::map<std::string, std::string> retitled;
    // A closed saved window nothing stands in for.
    std::set<std::string> missing;
};

// Window by window: each recorded window stands in its own place, or the one that stands for it does; what stands
// in or is missing is named in the outcome, and every application shows as many windows as expected.
void expectRestored(const ThreeDisplayMac& mac, const Outcome& outcome, const std::map<std::string, int>& counts,
                    const std::set<std::string>& namedStandIns) {
    auto restored = worldPlaces(mac.machine);
    auto texts = shownTexts(mac.machine);
    for (const auto& [title, place] : mac.recorded) {
        SCOPED_TRACE(title);
        std::string shownAs = title;
        for (const auto* by : {&outcome.standIns, &outcome.openedAnew, &outcome.retitled}) {
            if (auto found = by->find(title); found != by->end()) {
                shownAs = found->second;
                EXPECT_FALSE(restored.contains(title)) << "the saved window is there besides";
            }
        }
        if (outcome.missing.contains(title)) {
            EXPECT_FALSE(restored.contains(title));
            EXPECT_NE(texts.find("“" + title + "”"), std::string::npos) << "not named in:\n" << texts;
            continue;
        }
        auto found = restored.find(shownAs);
        if (found == restored.end()) {
            ADD_FAILURE() << "nothing stands for it (" << shownAs << ")";
            continue;
        }
        EXPECT_EQ(found->second, place);
        std::string named = "is shown in the place of “" + title + "”";
        EXPECT_EQ(texts.find(named) != std::string::npos, namedStandIns.contains(title)) << texts;
    }
    EXPECT_EQ(windowCounts(mac.machine), counts);
}

// A restore never puts another window in a saved window's place without a word. Closed windows with another
// document, an untitled window or the same document retitled in their application's window list, and a window
// whose sibling (planned after it) now shows another title: where the application opens no new windows of its own
// (no template), the window of another title stands in and the outcome names both; where its template opens
// windows (Terminal, Safari), the saved window is opened again and the other stays. A sibling keeps its own window,
// and a closed window nothing stands for is named. So in the run that recorded and after a start again, when the
// windows are known by their titles only.
TEST(DeskloomApp, AWindowOfAnotherTitleInASavedWindowsPlaceIsNamedOrTheSavedWindowIsOpened) {
    ThreeDisplayMac mac("another-window");
    try {
        ASSERT_TRUE(mac.record());
        auto disturb = [&] {
            mac.act("window", {"close", mac.window("TextEdit 2")});
            mac.openDocument("com.apple.TextEdit", "Other.txt");
            mac.act("window", {"close", mac.window("ssh build")});
            mac.openDocument("com.apple.Terminal", "notes.txt");
            mac.act("window", {"close", mac.window("Slack 2")});
            mac.openDocument("com.tinyspeck.slackmacgap", "chat.txt");
            mac.act("window", {"title", mac.window("chat.txt"), ""});
            mac.act("window", {"close", mac.window("Documentation")});
            mac.openDocument("com.apple.Safari", "page.html");
            mac.act("window", {"close", mac.window("Preview 3")});
            mac.openDocument("com.apple.Preview", "Preview 3");
            mac.act("window", {"title", mac.window("Preview 3"), "Preview 3 (edited)"});
            mac.act("window", {"close", mac.window("Letter")});
            mac.act("window", {"title", mac.window("Notes draft"), "Notes draft v2"});
            mac.person.settle();
        };
        Outcome outcome;
        outcome.standIns = {{"TextEdit 2", "Other.txt"}, {"Slack 2", ""}, {"Preview 3", "Preview 3 (edited)"}};
        outcome.openedAnew = {{"ssh build", "Terminal new"}, {"Documentation", "Safari new"}};
        outcome.retitled = {{"Notes draft", "Notes draft v2"}};
        outcome.missing = {"Letter"};
        auto counts = mac.recordedCounts;
        ++counts["com.apple.Terminal"];
        ++counts["com.apple.Safari"];
        --counts["com.apple.iWork.Pages"];
        std::set<std::string> named{"TextEdit 2", "Slack 2", "Preview 3"};
        {
            SCOPED_TRACE("in the run that recorded");
            disturb();
            EXPECT_EQ(mac.restore(), true);
            // The registry knows the retitled sibling's window: it is the saved window itself.
            expectRestored(mac, outcome, counts, named);
            auto texts = shownTexts(mac.machine);
            EXPECT_NE(texts.find("The window “Other.txt” of TextEdit is shown in the place of “TextEdit 2”."),
                      std::string::npos)
                << texts;
            EXPECT_NE(texts.find("An untitled window of Slack is shown in the place of “Slack 2”."), std::string::npos);
            mac.acknowledge();
        }
        mac.startAgain();
        {
            SCOPED_TRACE("after a start again");
            disturb();
            EXPECT_EQ(mac.restore(), true);
            named.insert("Notes draft");
            expectRestored(mac, outcome, counts, named);
        }
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.errorText();
    }
}

// Every recorded window in its own place, as many windows of each application as were recorded, nothing told of
// a launch that timed out.
void expectEveryWindowBack(const ThreeDisplayMac& mac) {
    auto restored = worldPlaces(mac.machine);
    for (const auto& [title, place] : mac.recorded) {
        SCOPED_TRACE(title);
        auto found = restored.find(title);
        if (found == restored.end()) {
            ADD_FAILURE() << "not back";
        } else {
            EXPECT_EQ(found->second, place);
        }
    }
    EXPECT_EQ(windowCounts(mac.machine), mac.recordedCounts);
    EXPECT_EQ(shownTexts(mac.machine).find("Launch Timed Out"), std::string::npos);
}

// A stash with Finder chosen, as the stash form proposes, closes Finder's windows; the resume brings each back with
// its folder, in its place, as every other window (Stickies' note kept on top too), and the workspace restored
// after it takes the resumed windows as its own. Stashed again, quit and started again (the stash file is all that is left of the run), resumed and
// restored: the same; and in that run stashed, resumed and restored once more. Then a window its running
// application cannot give is named with the reason, not as a launch that timed out; and Accessibility turned off
// while the restore waits for that window ends the whole restore at once with the permission's error.
TEST(DeskloomApp, StashedWindowsFinderTheirsTooComeBackAcrossAStartAgain) {
    ThreeDisplayMac mac("stash-restore");
    try {
        ASSERT_TRUE(mac.record());
        ASSERT_EQ(mac.recordedCounts["com.apple.finder"], 4);
        auto stashResumeAndRestore = [&](bool startAgainBetween) {
            ASSERT_TRUE(stashAllDesktops(mac.machine, mac.person));
            EXPECT_TRUE(mac.machine.windowsOf("com.apple.finder").empty()) << "Finder's windows stayed";
            if (startAgainBetween) {
                mac.startAgain();
            }
            ASSERT_TRUE(resumeStash(mac.machine, mac.person));
            {
                SCOPED_TRACE("resumed");
                expectEveryWindowBack(mac);
            }
            EXPECT_EQ(mac.restore(), false) << shownTexts(mac.machine);
            SCOPED_TRACE("restored after the resume");
            expectEveryWindowBack(mac);
        };
        {
            SCOPED_TRACE("in the run that recorded");
            stashResumeAndRestore(false);
        }
        {
            SCOPED_TRACE("stashed, then started again");
            stashResumeAndRestore(true);
        }
        {
            SCOPED_TRACE("started again, then stashed");
            stashResumeAndRestore(false);
        }

        // Music runs on without its window and opens none when reopened.
        mac.act("window", {"close", mac.window("Music")});
        mac.person.settle();
        EXPECT_EQ(mac.restore(), true);
        auto texts = shownTexts(mac.machine);
        EXPECT_NE(texts.find("Cannot open the window “Music” of Music: the application is running and has no template "
                             "that opens a new window."),
                  std::string::npos)
            << texts;
        EXPECT_EQ(texts.find("Launch Timed Out"), std::string::npos) << texts;
        mac.acknowledge();

        ASSERT_TRUE(startRestore(mac.machine, mac.person, threeDisplaysProfile));
        // Well inside the wait for Music's new window, which would last 10 s.
        mac.machine.pass(3);
        auto turnedOff = mac.clock();
        mac.act("privacy", {"accessibility", "off"});
        EXPECT_TRUE(mac.machine.wait("notification", 5,
                                     {"WorkspaceProfileRestoreDidFinish", MachineClient::number(turnedOff)}))
            << "the wait went on without the permission";
        // What Deskloom shows is read through Accessibility, like any client reads it.
        mac.act("privacy", {"accessibility", "on"});
        ASSERT_TRUE(mac.person.element("AXButton", "Close")) << "the outcome asks nothing";
        texts = shownTexts(mac.machine);
        EXPECT_NE(texts.find("Allow Deskloom in System Settings > Privacy & Security > Accessibility to restore "
                             "workspaces."),
                  std::string::npos)
            << texts;
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << mac.errorText();
    }
}

} // namespace DeskloomAppRestoreTests
