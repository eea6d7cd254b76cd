#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Simulator/AutomationConsent.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace MachineTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// Two displays of different heights side by side, the external one raised above the built-in one.
const char* twoDisplayWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, -180], [1920, 1080]],
     "desktops": [{"uuid": "SPACE-B1"}, {"uuid": ""}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor", "category": "public.app-category.productivity",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Back", "frame": [[1500, 0], [800, 600]], "display": 2, "desktop": 1}]}
  ]
})";

std::shared_ptr<Machine> twoDisplayMachine() {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(twoDisplayWorld));
    return machine;
}

// Collects notification names from a centre, from any thread.
class NotificationLog {
public:
    explicit NotificationLog(Foundation::NotificationCenter& center) : center_(center) {
        token_ = center.addObserver(std::nullopt, nullptr, [this](const Foundation::Notification& notification) {
            std::lock_guard lock(mutex_);
            names_.push_back(notification.name);
            onMain_.push_back(std::this_thread::get_id() == mainThread_);
        });
    }
    ~NotificationLog() { center_.removeObserver(*token_); }

    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    bool allOnMainThread() {
        std::lock_guard lock(mutex_);
        return std::all_of(onMain_.begin(), onMain_.end(), [](bool main) { return main; });
    }

private:
    Foundation::NotificationCenter& center_;
    std::optional<Foundation::NotificationCenter::ObserverToken> token_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::string> names_;
    std::vector<bool> onMain_;
};

} // namespace

// The user's Automation decisions outlive the machine that took them, as the system keeps its privacy database: a
// later machine of the same user starts with them; a world's own decision still wins for the application it names;
// a file that cannot be read holds none, and the next decision writes it whole again.
TEST(AutomationConsent, DecisionsKeptInTheUsersFileOutliveTheMachine) {
    auto folder = std::filesystem::temp_directory_path() / ("consent-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = (folder / "privacy-decisions.json").string();
    std::filesystem::remove(file);
    {
        auto first = Machine::make();
        first->automation().keepDecisionsIn(file);
        World::load(*first, nlohmann::json::parse(R"({"settings": {"automation": {"com.example.music": "denied"}}})"));
        first->automation().answerNextPrompt(true);
        EXPECT_EQ(first->automation().determine("com.example.editor", true), AutomationConsent::Answer::granted);
    }
    auto later = Machine::make();
    later->automation().keepDecisionsIn(file);
    EXPECT_EQ(later->automation().permission("com.example.editor"), AutomationPermission::granted);
    EXPECT_EQ(later->automation().permission("com.example.music"), AutomationPermission::denied);
    EXPECT_EQ(later->automation().determine("com.example.editor", true), AutomationConsent::Answer::granted);
    EXPECT_TRUE(later->automation().prompts().empty()) << "nothing asked again";

    auto world = Machine::make();
    world->automation().keepDecisionsIn(file);
    World::load(*world, nlohmann::json::parse(R"({"settings": {"automation": {"com.example.editor": "denied"}}})"));
    EXPECT_EQ(world->automation().permission("com.example.editor"), AutomationPermission::denied);
    EXPECT_EQ(world->automation().permission("com.example.music"), AutomationPermission::denied);

    std::ofstream(file) << "{\"decisions\": [";
    auto damaged = Machine::make();
    damaged->automation().keepDecisionsIn(file);
    EXPECT_EQ(damaged->automation().permission("com.example.music"), AutomationPermission::undecided);
    damaged->automation().setPermission("com.example.mail", AutomationPermission::granted);
    std::ifstream written(file);
    EXPECT_EQ(nlohmann::json::parse(written), (nlohmann::json{{"decisions", {{"com.example.mail", "granted"}}}}));
    std::filesystem::remove_all(folder);
}

// Another program on the same user's state holds the next startup disk (its lock taken as that program's machine
// takes it): a machine made meanwhile passes that folder over, and going leaves it and what it holds in place.
TEST(Machine, AStartupDiskAnotherMachineHoldsIsNeitherTakenNorRemoved) {
    auto diskOf = [](const Machine& machine) {
        auto path = std::filesystem::path(machine.root().path()).lexically_normal();
        return path.filename().empty() ? path.parent_path() : path;
    };
    auto first = Machine::make();
    auto disk = diskOf(*first);
    auto held = disk.parent_path() / ("mac-" + std::to_string(std::stoi(disk.filename().string().substr(4)) + 1));
    std::filesystem::create_directories(held / "Applications");
    std::ofstream(held / "Applications" / "kept") << "another machine's";
    int lock = ::open((held / ".in-use").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    {
        auto second = Machine::make();
        EXPECT_NE(diskOf(*second), held);
        EXPECT_EQ(diskOf(*second).parent_path(), disk.parent_path());
    }
    EXPECT_TRUE(std::filesystem::exists(held / "Applications" / "kept"));
    ::close(lock);
    std::filesystem::remove_all(held);
}

TEST(Machine, IdentifiersStayUniqueAcrossDisplays) {
    auto machine = twoDisplayMachine();
    std::set<SpaceID> ids;
    std::set<std::string> uuids;
    std::size_t count = 0;
    for (const auto& display : machine->displays()) {
        for (const auto& space : machine->spaces(display.id)) {
            ++count;
            ids.insert(space.id);
            if (!space.uuid.empty()) {
                EXPECT_TRUE(uuids.insert(space.uuid).second) << space.uuid;
            }
        }
    }
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_THROW(machine->addSpace(2, SpaceSpec{ordinarySpaceType, std::string("SPACE-A1"), std::nullopt}),
                 MachineError);

    std::set<WindowID> windows;
    for (const auto& window : machine->windowsFrontToBack()) {
        EXPECT_TRUE(windows.insert(window.id).second);
    }
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto taken = *windows.begin();
    WindowSpec clash;
    clash.id = taken;
    EXPECT_THROW(machine->createWindow(editor, clash), MachineError);
    // A closed window's number may be given to another process.
    auto front = machine->windowsFrontToBack();
    auto editorWindow = std::find_if(front.begin(), front.end(), [&](const Window& w) { return w.owner == editor; });
    machine->closeWindow(editorWindow->id);
    WindowSpec reuse;
    reuse.id = editorWindow->id;
    EXPECT_EQ(machine->createWindow(machine->hostPID(), reuse), editorWindow->id);
}

TEST(Machine, EveryDisplayKeepsAnOrdinaryDesktop) {
    auto machine = twoDisplayMachine();
    auto spaces = machine->spaces(2);
    auto windowOnSecond = machine->createWindow(machine->hostPID(), WindowSpec::titled("w", CGRectMake(1500, 0, 100, 100)));
    machine->setWindowSpaces(windowOnSecond, {spaces[1].id});
    machine->removeSpace(spaces[1].id);
    // Its window moved to the display's remaining desktop.
    EXPECT_EQ(machine->window(windowOnSecond)->spaces, std::set<SpaceID>{spaces[0].id});
    EXPECT_THROW(machine->removeSpace(spaces[0].id), MachineError);
    machine->addSpace(2, SpaceSpec{fullScreenSpaceType, std::nullopt, std::nullopt});
    EXPECT_THROW(machine->removeSpace(spaces[0].id), MachineError);
}

TEST(Machine, ReusedPidGetsALaterStartTime) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = Machine::make();
        ProcessSpec spec;
        spec.name = "helper";
        spec.pid = 4321;
        auto first = machine->startProcess(spec);
        auto firstStart = machine->process(first)->startTime;
        machine->killProcess(first);
        EXPECT_FALSE(machine->process(4321));
        // No time passes on the virtual clock, yet the new launch is told apart.
        auto second = machine->startProcess(spec);
        EXPECT_EQ(second, 4321);
        EXPECT_GT(machine->process(second)->startTime, firstStart);
        EXPECT_THROW(machine->startProcess(spec), MachineError);
        co_return;
    });
}

// Launches come and go for weeks: each one's element tree ends with it, not at the next look at its number.
TEST(Machine, AnEndedProcessLeavesNoElementTreeBehind) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = twoDisplayMachine();
        const auto held = machine->accessibilityTreeCount();
        for (int launch = 0; launch < 3; ++launch) {
            ProcessSpec spec;
            spec.name = "helper";
            auto pid = machine->startProcess(spec);
            WindowSpec window;
            window.bounds = CGRectMake(10, 10, 200, 100);
            machine->createWindow(pid, window);
            EXPECT_EQ(machine->accessibilityTreeCount(), held + 1);
            machine->killProcess(pid);
            EXPECT_EQ(machine->accessibilityTreeCount(), held);
        }
        co_return;
    });
}

TEST(Machine, AProcessThatNamesTheHostsIdentifierGetsItAndTheHostMoves) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = Machine::make();
        PID host = machine->hostPID();
        ProcessSpec spec;
        spec.name = "helper";
        spec.pid = host;
        EXPECT_EQ(machine->startProcess(spec), host);
        EXPECT_EQ(machine->process(host)->name, "helper");
        EXPECT_NE(machine->hostPID(), host);
        EXPECT_EQ(machine->process(machine->hostPID())->name, "Deskloom");
        co_return;
    });
}

TEST(Machine, ConvertsBetweenCoordinateSystemsAgainstThePrimaryHeight) {
    auto machine = twoDisplayMachine();
    EXPECT_EQ(machine->primaryDisplay(), 1u);
    struct Case {
        CGRect windowServer;
        CGRect appKit;
    };
    const Case cases[] = {
        {CGRectMake(0, 0, 1440, 900), CGRectMake(0, 0, 1440, 900)},
        {CGRectMake(1440, -180, 1920, 1080), CGRectMake(1440, 0, 1920, 1080)},
        {CGRectMake(100, 100, 600, 400), CGRectMake(100, 400, 600, 400)},
        {CGRectMake(1500, -100, 300, 200), CGRectMake(1500, 800, 300, 200)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine->appKitRect(c.windowServer), c.appKit);
        EXPECT_EQ(machine->windowServerRect(c.appKit), c.windowServer);
    }
    // The menu bar and the Dock come off the visible frame.
    EXPECT_EQ(machine->display(1)->visibleBounds(), CGRectMake(0, 24, 1440, 816));
}

TEST(Machine, DisconnectingThePrimaryMovesTheOriginAndTheWindows) {
    auto machine = twoDisplayMachine();
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto frontWindow = machine->windowsFrontToBack();
    auto onFirst = std::find_if(frontWindow.begin(), frontWindow.end(),
                                [&](const Window& w) { return w.owner == editor && w.title == "Front"; });
    machine->disconnectDisplay(1);
    EXPECT_EQ(machine->primaryDisplay(), 2u);
    EXPECT_EQ(machine->display(2)->bounds, CGRectMake(0, 0, 1920, 1080));
    auto moved = machine->window(onFirst->id);
    EXPECT_EQ(moved->spaces, std::set<SpaceID>{*machine->currentSpace(2)});
    EXPECT_TRUE(CGRectContainsRect(machine->display(2)->bounds, moved->bounds));
    EXPECT_THROW(machine->disconnectDisplay(2), MachineError);
}

// A full-screen desktop holds its own window alone: a window moved onto the display that shows one goes to the
// ordinary desktop it follows, out of sight, and the display keeps showing the full-screen window.
TEST(Machine, AWindowMovedOverAFullScreenDesktopGoesToTheOrdinaryDesktopItFollows) {
    auto machine = twoDisplayMachine();
    std::map<std::string, WindowID> windows;
    for (const auto& window : machine->windowsFrontToBack()) {
        windows[window.title] = window.id;
    }
    auto ordinary = machine->spaces(2).front().id;
    TestRuntime::run([&]() -> Task<void> {
        machine->setWindowFullScreen(windows.at("Back"), true);
        co_await Concurrency::sleep(Concurrency::seconds(2));
    });
    ASSERT_TRUE(machine->isWindowFullScreen(windows.at("Back")));
    auto fullScreen = *machine->currentSpace(2);
    ASSERT_NE(fullScreen, ordinary);
    machine->setWindowBounds(windows.at("Front"), CGRectMake(1600, 100, 600, 400));
    EXPECT_EQ(machine->window(windows.at("Front"))->spaces, std::set<SpaceID>{ordinary});
    EXPECT_FALSE(machine->isWindowOnScreen(windows.at("Front")));
    EXPECT_EQ(machine->currentSpace(2), fullScreen);
    EXPECT_EQ(machine->window(windows.at("Back"))->spaces, std::set<SpaceID>{fullScreen});
}

TEST(Machine, WindowsOnOtherDesktopsAreOffScreen) {
    auto machine = twoDisplayMachine();
    auto spaces = machine->spaces(1);
    auto window = machine->createWindow(machine->hostPID(), WindowSpec::titled("w", CGRectMake(10, 40, 100, 100)));
    EXPECT_TRUE(machine->isWindowOnScreen(window));
    machine->setWindowSpaces(window, {spaces[1].id});
    EXPECT_FALSE(machine->isWindowOnScreen(window));
    machine->showSpace(spaces[1].id);
    EXPECT_TRUE(machine->isWindowOnScreen(window));
    machine->setWindowMinimized(window, true);
    EXPECT_FALSE(machine->isWindowOnScreen(window));
}

TEST(Machine, DerivesTagsThatTellWindowStates) {
    auto machine = twoDisplayMachine();
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto window = machine->createWindow(editor, WindowSpec::titled("w", CGRectMake(10, 40, 100, 100)));
    EXPECT_EQ(machine->windowAttributes(window), WindowBits::visibleAttribute);
    EXPECT_EQ(machine->windowTags(window) & WindowBits::onScreenTag, WindowBits::onScreenTag);
    machine->setWindowMinimized(window, true);
    EXPECT_EQ(machine->windowAttributes(window), 0u);
    EXPECT_EQ(machine->windowTags(window) & (WindowBits::offScreenTag | WindowBits::documentTag),
              WindowBits::offScreenTag | WindowBits::documentTag);
    machine->setWindowMinimized(window, false);
    machine->hideApplication(editor);
    EXPECT_EQ(machine->windowTags(window) & WindowBits::documentTag, 0u);
    EXPECT_NE(machine->windowTags(window) & WindowBits::hiddenApplicationTag, 0u);
    machine->changeWindowTags(window, WindowBits::shadowOffTag, 0);
    EXPECT_NE(machine->windowTags(window) & WindowBits::shadowOffTag, 0u);
    machine->setWindowTagsOverride(window, 0x42, 1);
    EXPECT_EQ(machine->windowTags(window), 0x42u);
    EXPECT_EQ(machine->windowAttributes(window), 1u);
}

TEST(Machine, ManagedDisplaySpacesListEachDisplayOrOneMainEntry) {
    auto machine = twoDisplayMachine();
    auto table = machine->managedDisplaySpaces();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(*table[0].valueForKey("Display Identifier")->getIf<std::string>(), "DISPLAY-A");
    EXPECT_EQ(table[1].valueForKey("Spaces")->getIf<CFValue::Array>()->size(), 2u);
    EXPECT_EQ(*table[1].valueForKey("Spaces")->getIf<CFValue::Array>()->at(1).valueForKey("uuid")->getIf<std::string>(),
              "");
    machine->setDisplaysHaveSeparateSpaces(false);
    table = machine->managedDisplaySpaces();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(*table[0].valueForKey("Display Identifier")->getIf<std::string>(), "Main");
    EXPECT_EQ(table[0].valueForKey("Spaces")->getIf<CFValue::Array>()->size(), 4u);
}

TEST(Machine, DesktopSwitchTakesTimeAndIsAnnouncedOnTheMainThread) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = twoDisplayMachine();
        NotificationLog log(Foundation::NotificationCenter::workspaceCenter());
        auto target = machine->spaces(1)[1].id;
        auto start = Concurrency::ContinuousClock::now();
        machine->switchToSpace(target);
        EXPECT_TRUE(machine->isDisplayAnimating(1));
        co_await Concurrency::sleep(Concurrency::milliseconds(299));
        EXPECT_NE(machine->currentSpace(1), target);
        co_await Concurrency::sleep(Concurrency::milliseconds(2));
        EXPECT_EQ(machine->currentSpace(1), target);
        EXPECT_FALSE(machine->isDisplayAnimating(1));
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(301));
        EXPECT_EQ(log.names(), std::vector<std::string>{NSWorkspaceActiveSpaceDidChangeNotification});
        EXPECT_TRUE(log.allOnMainThread());
    });
}

TEST(Machine, SleepLockAndSessionReachTheirCentres) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = twoDisplayMachine();
        NotificationLog workspace(Foundation::NotificationCenter::workspaceCenter());
        NotificationLog distributed(Foundation::NotificationCenter::distributedCenter());
        machine->lockScreen();
        machine->sleep();
        EXPECT_TRUE(machine->display(2)->asleep);
        machine->wake();
        machine->resignActiveSession();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(distributed.names(), std::vector<std::string>{screenIsLockedNotification});
        std::vector<std::string> expected{NSWorkspaceWillSleepNotification, NSWorkspaceScreensDidSleepNotification,
                                          NSWorkspaceDidWakeNotification, NSWorkspaceScreensDidWakeNotification,
                                          NSWorkspaceSessionDidResignActiveNotification};
        EXPECT_EQ(workspace.names(), expected);
    });
}

TEST(Machine, ReconfigurationCallbacksHearTheBeginningThenTheChange) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = twoDisplayMachine();
        std::mutex mutex;
        std::vector<std::pair<DisplayID, std::uint32_t>> calls;
        bool onMain = false;
        auto mainThread = std::this_thread::get_id();
        machine->addReconfigurationCallback([&](DisplayID display, std::uint32_t flags) {
            std::lock_guard lock(mutex);
            calls.emplace_back(display, flags);
            onMain = onMain || std::this_thread::get_id() == mainThread;
        });
        DisplaySpec spec;
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        auto added = machine->connectDisplay(spec);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(calls.size(), 1u);
        }
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        std::lock_guard lock(mutex);
        CO_ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::make_pair(added, kCGDisplayBeginConfigurationFlag));
        EXPECT_EQ(calls[1].first, added);
        EXPECT_NE(calls[1].second & kCGDisplayAddFlag, 0u);
        EXPECT_FALSE(onMain);
        EXPECT_EQ(machine->spaces(added).size(), 1u);
    });
}

TEST(Machine, LaunchQuitAndDockRestartTakeTheirTime) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = twoDisplayMachine();
        ApplicationSpec spec;
        spec.bundleIdentifier = "com.example.slow";
        spec.name = "Slow";
        spec.launchDuration = 2;
        spec.windows.push_back(WindowSpec::titled("Document", CGRectMake(50, 50, 300, 200)));
        auto url = machine->installApplication(spec);
        std::optional<PID> launched;
        bool completed = false;
        auto start = Concurrency::ContinuousClock::now();
        machine->launchApplication(url, true, [&](std::optional<PID> pid) {
            launched = pid;
            completed = true;
        });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto pid = machine->processForBundleIdentifier("com.example.slow");
        EXPECT_TRUE(pid && !machine->process(*pid)->finishedLaunching);
        co_await Concurrency::sleep(Concurrency::seconds(1.5));
        EXPECT_TRUE(completed);
        CO_ASSERT_TRUE(launched.has_value());
        EXPECT_EQ(machine->frontmostApplication(), launched);
        EXPECT_GE(Concurrency::ContinuousClock::now() - start, Concurrency::seconds(2));

        machine->setRefusesTerminate(*launched, true);
        EXPECT_FALSE(machine->requestTerminate(*launched));
        machine->setRefusesTerminate(*launched, false);
        EXPECT_TRUE(machine->requestTerminate(*launched));
        EXPECT_TRUE(machine->process(*launched));
        co_await Concurrency::sleep(Concurrency::milliseconds(250));
        EXPECT_FALSE(machine->process(*launched));

        auto dock = *machine->processForBundleIdentifier("com.apple.dock");
        machine->restartDock();
        EXPECT_FALSE(machine->processForBundleIdentifier("com.apple.dock"));
        co_await Concurrency::sleep(Concurrency::seconds(1.1));
        auto newDock = machine->processForBundleIdentifier("com.apple.dock");
        EXPECT_TRUE(newDock && *newDock != dock);

        machine->failNextLaunch("com.example.slow");
        bool failed = false;
        machine->launchApplication(url, false, [&](std::optional<PID> pid) { failed = !pid; });
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(failed);
    });
}

// An application launched again opens the windows it had when it quit, where they were then: not one closed
// before, and each on its desktop at its frame, a floating one floating again. Quit with no window, its next launch
// opens a new one.
TEST(Machine, ARelaunchOpensTheWindowsOpenAtQuitWhereTheyWere) {
    std::shared_ptr<Machine> machine;
    std::map<std::string, std::vector<Window>> relaunched;
    TestRuntime::run([&]() -> Task<void> {
        machine = twoDisplayMachine();
        ApplicationSpec spec;
        spec.bundleIdentifier = "com.example.notes";
        spec.name = "Notes";
        spec.newWindow = WindowSpec::titled("Untitled", CGRectMake(300, 300, 400, 300));
        auto notesURL = machine->installApplication(spec);
        machine->launchApplication(notesURL, false, nullptr);
        co_await Concurrency::sleep(Concurrency::seconds(1));

        auto editor = *machine->processForBundleIdentifier("com.example.editor");
        std::map<std::string, WindowID> ids;
        for (const auto& window : machine->windowsFrontToBack()) {
            ids[window.title] = window.id;
        }
        machine->closeWindow(ids.at("Back"));
        machine->setWindowBounds(ids.at("Front"), CGRectMake(200, 150, 500, 300));
        machine->moveWindowsToSpace({ids.at("Front")}, machine->spaces(1)[1].id);
        machine->setWindowLevel(ids.at("Front"), kCGFloatingWindowLevel);
        machine->requestTerminate(editor);
        machine->requestTerminate(*machine->processForBundleIdentifier("com.example.notes"));
        co_await Concurrency::sleep(Concurrency::seconds(1));
        machine->launchApplication(*machine->applicationURL("com.example.editor"), false, nullptr);
        machine->launchApplication(notesURL, false, nullptr);
        co_await Concurrency::sleep(Concurrency::seconds(2));
        for (const auto& window : machine->windowsFrontToBack()) {
            auto owner = machine->process(window.owner);
            if (owner && owner->bundleIdentifier) {
                relaunched[*owner->bundleIdentifier].push_back(window);
            }
        }
    });
    const auto& editor = relaunched["com.example.editor"];
    ASSERT_EQ(editor.size(), 1U);
    EXPECT_EQ(editor[0].title, "Front");
    EXPECT_TRUE(CGRectEqualToRect(editor[0].bounds, CGRectMake(200, 150, 500, 300)));
    EXPECT_EQ(editor[0].spaces, std::set<SpaceID>{machine->spaces(1)[1].id});
    EXPECT_EQ(editor[0].level, kCGFloatingWindowLevel);
    const auto& notes = relaunched["com.example.notes"];
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].title, "Untitled");
}

TEST(Machine, ExitWatchersHearTheLaunchTheyWatched) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = Machine::make();
        ProcessSpec spec;
        spec.name = "worker";
        spec.pid = 777;
        machine->startProcess(spec);
        int calls = 0;
        auto token = machine->watchExit(777, [&] { ++calls; });
        auto cancelled = machine->watchExit(777, [&] { calls += 100; });
        machine->cancelExitWatch(cancelled);
        machine->killProcess(777);
        machine->startProcess(spec);
        machine->killProcess(777);
        EXPECT_EQ(calls, 1);
        (void)token;
        // A pid without a process is reported gone at once.
        bool gone = false;
        machine->watchExit(778, [&] { gone = true; });
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(gone);
    });
}

} // namespace MachineTests
