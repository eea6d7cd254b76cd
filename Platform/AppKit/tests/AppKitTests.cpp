/*
 * Checks the AppKit layer for screens, running applications and the workspace against a simulated
 * Mac. Tests built on the fixture start with a machine already loaded and installed, change it
 * through the machine (activate, disconnect, kill, start), then read the outcome back through the
 * NS classes. Much of what is asserted is object identity: the same display or launch must give
 * the same shared pointer, and a different launch a different one. Tests that wait for
 * notifications or completions run their body as a coroutine on the test runtime and sleep to let
 * that work happen.
 */
#include "Platform/AppKit/AppKit.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace AppKitTests {

using Simulator::Machine;

namespace {

// Frames here are in window-server coordinates, with y growing downwards from the top-left of the
// first display. The projector sits to the left and starts 180 points higher, so the editor's
// window at x -1800 falls inside it. It gives no menu bar or dock height, while the built-in
// display gives both, which the visible frame test relies on.
const char* twoDisplays = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "scale": 2},
    {"id": 2, "name": "Projector", "frame": [[-1920, -180], [1920, 1080]], "scale": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.notes", "name": "Notes",
     "windows": [{"title": "Note", "frame": [[100, 100], [300, 300]], "display": 1}]},
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[-1800, 0], [600, 400]], "display": 2}]}
  ]
})";

// GoogleTest builds a new fixture for each test, so a test may kill processes or unplug displays
// without affecting the next. The suites below are aliases of this one class.
class InstalledMachine : public ::testing::Test {
protected:
    // The world is loaded inside the initializer, so the machine is fully populated before it is
    // installed.
    std::shared_ptr<Machine> machine = [] {
        auto made = Machine::make();
        Simulator::World::load(*made, nlohmann::json::parse(twoDisplays));
        return made;
    }();
    // Must stay declared after the machine: members are initialized in declaration order and
    // destroyed in reverse, so the installation is built from a ready machine and ends before this
    // fixture lets go of it.
    Machine::Installation installation{machine};
};

} // namespace

using NSScreenTest = InstalledMachine;

TEST_F(NSScreenTest, ListsScreensPrimaryFirstInBottomLeftCoordinates) {
    auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0]->frame(), CGRectMake(0, 0, 1440, 900));
    // The dock lifts the bottom edge to 60, and the height loses both bars: 900 - 24 - 60 = 816.
    EXPECT_EQ(screens[0]->visibleFrame(), CGRectMake(0, 60, 1440, 816));
    // Flipped against the primary display's height: the projector's lower edge is at -180 + 1080 =
    // 900 in window-server terms, so its bottom-left y is 900 - 900 = 0.
    EXPECT_EQ(screens[1]->frame(), CGRectMake(-1920, 0, 1920, 1080));
    EXPECT_EQ(screens[1]->backingScaleFactor(), 1);
    EXPECT_EQ(screens[1]->localizedName(), "Projector");
    EXPECT_EQ(screens[1]->deviceDescription().at("NSScreenNumber").uint32Value(), 2u);
    // The same display keeps its screen object.
    EXPECT_EQ(NSScreen::screens()[1], screens[1]);
    EXPECT_EQ(NSScreen::mainScreen(), screens[0]);

    // Activating the editor moves the menu bar to the display of its window.
    machine->activateApplication(*machine->processForBundleIdentifier("com.example.editor"));
    EXPECT_EQ(NSScreen::mainScreen(), screens[1]);

    machine->disconnectDisplay(1);
    auto remaining = NSScreen::screens();
    ASSERT_EQ(remaining.size(), 1u);
    // The earlier list still holds the projector's object, so this shows that losing the other
    // display did not replace it. As the sole display it becomes the origin, and its x goes from
    // -1920 to 0.
    EXPECT_EQ(remaining[0], screens[1]);
    EXPECT_EQ(remaining[0]->frame(), CGRectMake(0, 0, 1920, 1080));
}

TEST_F(NSScreenTest, DescribesADisplayAnewWhenItsSizeOrScaleChanges) {
    auto projector = NSScreen::screens().at(1);
    // Asks the screen again on every call, so each check sees the present description and not a
    // copy taken before the display changed.
    const auto description = [&] { return projector->deviceDescription(); };
    // A missing side gives an empty optional, which compares unequal to any number, so the
    // expectation fails instead of dereferencing null.
    const auto number = [](const CFValue::Dictionary& values, const char* key, const char* side) {
        const auto* found = values.at(key).valueForKey(side);
        return found ? found->doubleValue() : std::nullopt;
    };
    EXPECT_EQ(number(description(), "NSDeviceSize", "Width"), 1920);
    // The resolution follows the scale at 72 per unit: 72 at scale 1 here, and 144 once the scale
    // is 2 below.
    EXPECT_EQ(number(description(), "NSDeviceResolution", "Width"), 72);

    // Listed again with nothing changed, the screen says the same.
    NSScreen::screens();
    EXPECT_EQ(description().at("NSScreenNumber").uint32Value(), 2u);
    EXPECT_EQ(number(description(), "NSDeviceSize", "Height"), 1080);

    Simulator::DisplayMode mode;
    mode.backingScaleFactor = 2;
    machine->setDisplayMode(2, mode);
    // Size and scale change separately: the bounds are in points, so the reported width is 1280
    // and is not multiplied by the scale of 2.
    machine->setDisplayBounds(2, CGRectMake(-1280, -180, 1280, 720));
    // The pointer taken before the change must still be the listed screen, otherwise the checks
    // below would read an abandoned object.
    ASSERT_EQ(NSScreen::screens().at(1), projector);
    EXPECT_EQ(projector->backingScaleFactor(), 2);
    EXPECT_EQ(number(description(), "NSDeviceSize", "Width"), 1280);
    EXPECT_EQ(number(description(), "NSDeviceSize", "Height"), 720);
    EXPECT_EQ(number(description(), "NSDeviceResolution", "Height"), 144);
    EXPECT_EQ(description().at("NSScreenNumber").uint32Value(), 2u);
}

using NSRunningApplicationTest = InstalledMachine;

TEST_F(NSRunningApplicationTest, OneObjectPerLaunchThatOutlivesItsProcess) {
    auto pid = *machine->processForBundleIdentifier("com.example.editor");
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    ASSERT_TRUE(application);
    EXPECT_EQ(NSRunningApplication::runningApplicationWithProcessIdentifier(pid), application);
    EXPECT_EQ(application->bundleIdentifier(), "com.example.editor");
    EXPECT_EQ(application->localizedName(), "Editor");
    EXPECT_EQ(application->bundleURL(), machine->applicationURL("com.example.editor"));
    EXPECT_EQ(application->executableURL()->lastPathComponent(), "Editor");
    EXPECT_TRUE(application->isFinishedLaunching());
    EXPECT_FALSE(application->isTerminated());
    EXPECT_TRUE(application->hide());
    EXPECT_TRUE(application->isHidden());

    EXPECT_TRUE(application->forceTerminate());
    EXPECT_TRUE(application->isTerminated());
    // The held object keeps its identity details after the process is gone, while actions such as
    // hiding now report failure and a lookup by pid finds nothing.
    EXPECT_EQ(application->bundleIdentifier(), "com.example.editor");
    EXPECT_FALSE(application->hide());
    EXPECT_FALSE(NSRunningApplication::runningApplicationWithProcessIdentifier(pid));

    // A later launch under the same pid is another object.
    Simulator::ProcessSpec spec;
    // Reusing the pid on purpose makes the lookup key equal to the old one, so the launch itself
    // has to tell the two objects apart.
    spec.pid = pid;
    spec.name = "Editor";
    spec.isApplication = true;
    spec.bundleIdentifier = "com.example.editor";
    machine->startProcess(spec);
    auto relaunched = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    EXPECT_NE(relaunched, application);
    EXPECT_GT(*relaunched->launchDate(), *application->launchDate());
    EXPECT_FALSE(NSRunningApplication::runningApplicationWithProcessIdentifier(1));
}

TEST(NSRunningApplication, AnotherMachinesLaunchWithTheSamePidAndStartIsAnotherObject) {
    // Pids and the virtual clock repeat from one simulated Mac to the next: an object an earlier Mac's launch left
    // alive must not stand for the new Mac's application (its bundle is in the new Mac's folder).
    auto launchOn = [](const std::shared_ptr<Machine>& machine) {
        std::shared_ptr<NSRunningApplication> application;
        // Installed just for the length of this call, so the two machines are never installed at
        // once; the returned application outlives the installation.
        Machine::Installation installed{machine};
        Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> {
            // Loading inside the runtime's run makes the launch happen on the virtual clock, which
            // is how both machines come to record the same launch date.
            Simulator::World::load(*machine, nlohmann::json::parse(twoDisplays));
            application = NSRunningApplication::runningApplicationWithProcessIdentifier(
                *machine->processForBundleIdentifier("com.example.editor"));
            // There is nothing to await, so this statement is what makes the lambda a coroutine.
            co_return;
        });
        return application;
    };
    auto first = Machine::make();
    auto earlier = launchOn(first);
    ASSERT_TRUE(earlier);
    auto second = Machine::make();
    auto later = launchOn(second);
    ASSERT_TRUE(later);
    // These two assertions establish the collision. If pid or launch date differed, the objects
    // being unequal would prove nothing about telling machines apart.
    ASSERT_EQ(later->processIdentifier(), earlier->processIdentifier());
    ASSERT_EQ(later->launchDate(), earlier->launchDate());
    EXPECT_NE(later, earlier);
    EXPECT_EQ(later->bundleURL(), second->applicationURL("com.example.editor"));
    EXPECT_NE(later->bundleURL(), first->applicationURL("com.example.editor"));
}

TEST_F(NSRunningApplicationTest, ItsIconIsTheWorkspacesIconForItsBundleOrElseItsExecutable) {
    // Samples one byte as a cheap fingerprint of an icon: row 32, column 32 of an image 64 pixels
    // wide at 4 bytes a pixel, which is offset 8192 + 128 = 8320.
    auto centre = [](const std::shared_ptr<NSImage>& icon) {
        return icon->representations().front()->CGImage()->pixels().at(32 * 64 * 4 + 32 * 4);
    };
    auto editor = NSRunningApplication::runningApplicationWithProcessIdentifier(
        *machine->processForBundleIdentifier("com.example.editor"));
    auto icon = editor->icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(centre(icon), centre(NSWorkspace::sharedWorkspace().iconForFile(editor->bundleURL()->path())));

    // With no bundle identifier the process has no bundle URL, which the assertion below confirms,
    // so its icon has to come from the executable's path.
    Simulator::ProcessSpec spec;
    spec.name = "tool";
    spec.executablePath = "/usr/local/bin/tool";
    spec.isApplication = true;
    auto tool = NSRunningApplication::runningApplicationWithProcessIdentifier(machine->startProcess(spec));
    ASSERT_TRUE(tool && !tool->bundleURL());
    EXPECT_EQ(centre(tool->icon()), centre(NSWorkspace::sharedWorkspace().iconForFile("/usr/local/bin/tool")));
}

using NSWorkspaceTest = InstalledMachine;

TEST_F(NSWorkspaceTest, NotificationsCarryTheApplication) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        auto& center = NSWorkspace::sharedWorkspace().notificationCenter();
        std::vector<std::pair<std::string, pid_t>> seen;
        // No name and no sender are given, so the observer is not narrowed to one notification;
        // the size check below therefore also catches unexpected extra ones.
        auto token = center.addObserver(std::nullopt, nullptr, [&](const Foundation::Notification& notification) {
            const auto* application =
                notification.objectForKey<std::shared_ptr<NSRunningApplication>>(NSWorkspaceApplicationKey);
            // A notification without an application is recorded with pid -1, so it shows up as a
            // mismatch and does not crash the test.
            seen.emplace_back(notification.name, application ? (*application)->processIdentifier() : -1);
        });
        auto pid = *machine->processForBundleIdentifier("com.example.editor");
        machine->killProcess(pid);
        // Gives the termination time to be delivered before the list is examined.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        // Removed before the assertions because the callback refers to a local of this coroutine,
        // and a failing CO_ASSERT leaves early. The plain ASSERT macros use a return statement,
        // which a coroutine may not contain.
        center.removeObserver(token);
        CO_ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(NSWorkspaceDidTerminateApplicationNotification, pid));
    });
}

TEST_F(NSWorkspaceTest, OpensApplicationsAfterTheirLaunchTime) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = "com.example.viewer";
        spec.name = "Viewer";
        // Chosen to fall between the two one-second sleeps: at 1 s the completion has not run, at
        // 2 s it has.
        spec.launchDuration = 1.5;
        machine->installApplication(spec);
        auto& workspace = NSWorkspace::sharedWorkspace();
        auto url = workspace.URLForApplicationWithBundleIdentifier("com.example.viewer");
        CO_ASSERT_TRUE(url.has_value());
        std::shared_ptr<NSRunningApplication> opened;
        std::optional<Foundation::CocoaError> failure;
        workspace.openApplicationAtURL(*url, NSWorkspaceOpenConfiguration{},
                                       [&](std::shared_ptr<NSRunningApplication> app, std::optional<Foundation::CocoaError> error) {
                                           opened = std::move(app);
                                           failure = std::move(error);
                                       });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(opened);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        CO_ASSERT_TRUE(opened != nullptr);
        EXPECT_EQ(opened->bundleIdentifier(), "com.example.viewer");
        EXPECT_EQ(workspace.frontmostApplication(), opened);
        bool listed = false;
        for (const auto& application : workspace.runningApplications()) {
            // Compares pointers, so the list must hold the very object handed to the completion,
            // not just one with the same bundle identifier.
            listed = listed || application == opened;
        }
        EXPECT_TRUE(listed);

        machine->failNextLaunch("com.example.viewer");
        opened->forceTerminate();
        // Cleared so that the first launch's result cannot be mistaken for one from the second
        // attempt.
        opened.reset();
        workspace.openApplicationAtURL(*url, NSWorkspaceOpenConfiguration{},
                                       [&](std::shared_ptr<NSRunningApplication> app, std::optional<Foundation::CocoaError> error) {
                                           opened = std::move(app);
                                           failure = std::move(error);
                                       });
        // A millisecond is enough here, since the failure is reported without waiting out the 1.5
        // s launch time.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_FALSE(opened);
        EXPECT_TRUE(failure.has_value());
    });
}

} // namespace AppKitTests
