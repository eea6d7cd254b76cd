// The host continuity controller on a simulated Mac with the real display monitors, recording monitor, engine,
// restorer and host provider: a display with three desktops is unplugged and plugged in again.

#include "Deskloom/DeskloomContinuityController.hpp"
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"
#include "Deskloom/tests/ContinuityControllerTesting.hpp"
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"
#include "WindowTools/tests/MonitoringMac.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

namespace DeskloomContinuityScenarioTests {

using namespace ContinuityControllerTesting;
using namespace std::chrono_literals;

// B has three desktops with a window on each, and A has two, so a full move leaves 2 + 3 = 5 on A.
// Desktop numbers count from 1. Window frames use global coordinates: Draft at x = 1540 lies 100
// points inside B, which starts at 1440.
const char* continuityScenarioWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "A1"}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}, {"uuid": "B2"}, {"uuid": "B3"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Home", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Draft", "frame": [[1540, 124], [960, 540]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Photo", "frame": [[1824, 228], [1152, 648]], "display": 2, "desktop": 2}]},
    {"bundleIdentifier": "com.example.terminal", "name": "Terminal",
     "windows": [{"title": "Shell", "frame": [[1632, 324], [768, 432]], "display": 2, "desktop": 3}]}
  ]
})";

class DeskloomContinuityScenario : public WindowToolsTesting::MonitoringMac {
protected:
    // The applications start an hour of wall time before the runs, so a freeze never sees a pid as newer than
    // itself.
    static std::shared_ptr<Simulator::Machine> continuityScenarioMachine() {
        // Virtual time has to be in place before the world is made, because the applications start
        // at the moment of their creation. The function is static because it runs for the base
        // class initializer, before this fixture's members exist.
        Concurrency::Runtime::useVirtualTime(Concurrency::TestRuntime::virtualStart(),
                                             Concurrency::TestRuntime::virtualWallStart() - std::chrono::hours(1));
        return world(continuityScenarioWorld);
    }
    DeskloomContinuityScenario() : MonitoringMac(continuityScenarioMachine()) {
        // Whether the ledger alert was shown is kept outside any one controller, so an earlier
        // test could otherwise use it up.
        Controller::resetLedgerProblemAlertForTesting();
    }
    ~DeskloomContinuityScenario() override {
        // Covers tests that leave early through a failed assertion, and those that never called
        // build(). Stopping comes before the members are released, while the restorer and engine
        // that the controller uses still exist.
        if (controller) {
            controller->stop();
        }
    }

    // The controller as the host builds it, over this test's restorer.
    void build(SpaceContinuity::SpaceContinuityRecordingMonitor::Capture capture =
                   SpaceContinuity::SpaceContinuityRecording::Frozen::capture) {
        auto system = std::make_shared<SpaceContinuity::SkyLightSpaceContinuitySystem>();
        // With no place for the ledger, the store gets an empty list of folders instead of a file
        // URL.
        engine = std::make_shared<SpaceContinuity::SpaceContinuityController>(
            system, ledgerHasNoPlace
                        ? std::make_shared<SpaceContinuity::DesktopMigrationStore>(std::vector<Foundation::URL>{},
                                                                                   std::string("com.example.none"))
                        : std::make_shared<SpaceContinuity::DesktopMigrationStore>(ledger));
        monitor = SpaceContinuity::SpaceContinuityRecordingMonitor::make(std::move(capture));
        // Only the two restore closures are replaced. They hold the restorer by shared pointer, so
        // it lives at least as long as they do.
        auto closures = Controller::Closures::standard();
        closures.isWorkspaceRestoring = [restorer = restorer] { return restorer->isRestoring(); };
        // Desktop moves go through the restorer's exclusive operation, so they and a workspace
        // restore share one lock.
        closures.performRestore = [restorer = restorer](Controller::Operation operation) {
            return restorer->runExclusiveOperation(std::move(operation));
        };
        controller = Controller::make(system, engine, monitor, std::move(closures));
    }

    // Leaves out spaces that are not ordinary desktops, such as full-screen ones. A desktop with
    // an empty UUID is named by its number, for example "space-id:7", so it still counts and two
    // of them do not look alike.
    std::vector<std::string> regularKeys(Simulator::DisplayID display) const {
        std::vector<std::string> keys;
        for (const auto& space : machine->spaces(display)) {
            if (space.type == Simulator::ordinarySpaceType) {
                keys.push_back(space.uuid.empty() ? "space-id:" + std::to_string(space.id) : space.uuid);
            }
        }
        return keys;
    }

    // Uses the same identifier, UUID, name and bounds as the second display of the world, so that
    // it counts as the display that left. The spec lists no desktops: B1 to B3 have to be brought
    // back by the controller.
    void plugInB() {
        Simulator::DisplaySpec spec;
        spec.id = 2;
        spec.uuid = "DISPLAY-B";
        spec.name = "External";
        spec.bounds = CGRectMake(1440, 0, 1920, 1080);
        machine->connectDisplay(spec);
    }

    // A missing task is not enough: needsDisplayRefresh would mean that work is still owed. Needs
    // a controller, so call it after build().
    bool idle() const {
        return !controller->pollingTask && !controller->debounceTask && !controller->refreshTask &&
               !controller->needsDisplayRefresh;
    }

    Foundation::URL ledger = SpaceContinuityTesting::ledgerURL("continuity-scenario");
    // The system reports no Application Support folder: the ledger has no place.
    bool ledgerHasNoPlace = false;
    // The order of these members matters. C++ initializes them as declared, and the store needs
    // the registry, while the restorer needs the store, the registry and the provider.
    std::shared_ptr<Workspace::WorkspaceWindowIDRegistry> registry =
        std::make_shared<Workspace::WorkspaceWindowIDRegistry>();
    // A new UUID in the store and preference names keeps saved state from leaking between tests.
    std::shared_ptr<Workspace::WorkspaceStore> store =
        Workspace::WorkspaceStore::make("ContinuityScenario-" + Foundation::UUID().uuidString(), nullptr, registry);
    std::shared_ptr<Deskloom::DeskloomWorkspaceEnvironmentProvider> provider =
        Deskloom::DeskloomWorkspaceEnvironmentProvider::make(
            Deskloom::DeskloomWorkspaceEnvironmentProvider::makeClient(),
            Deskloom::DeskloomPreferences::make(
                Foundation::UserDefaults::suite("ContinuityScenario-" + Foundation::UUID().uuidString())),
            {}, nullptr, [](const std::string&, const std::shared_ptr<NSScreen>&) {});
    std::shared_ptr<Workspace::WorkspaceRestorer> restorer =
        Workspace::WorkspaceRestorer::make(store, nullptr, registry, Concurrency::seconds(0.3), provider);
    // These three stay null until build() is called.
    std::shared_ptr<SpaceContinuity::SpaceContinuityController> engine;
    std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> monitor;
    std::shared_ptr<Controller> controller;
};

TEST_F(DeskloomContinuityScenario, AnUnpluggedDisplaysDesktopsMoveToThePrimaryDisplayAndComeBack) {
    build();
    // Declared outside the coroutine and before the start, so that it sees every success posted
    // during the run.
    PostedSuccesses posted;
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        controller->start();
        co_await Concurrency::sleep(1s);
        EXPECT_TRUE(idle());
        EXPECT_EQ(controller->snapshotsByDisplay["DISPLAY-B"].size(), 3u);
        EXPECT_TRUE(monitor->isActive());

        // Has to be set before the unplugging it is meant to shape.
        machine->setDisplayHardwareBehaviour({300ms, false});
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(10s);
        // A's own two desktops plus the three that came from B.
        EXPECT_EQ(regularKeys(1).size(), 5u);
        // The ledger holds one entry per moved desktop; these entries are what later leads the
        // desktops back.
        CO_ASSERT_EQ(engine->migrations().size(), 3u);
        for (const auto& entry : engine->migrations()) {
            EXPECT_EQ(entry.origin.displayIdentifier, "DISPLAY-B");
            EXPECT_EQ(entry.targetDisplayIdentifier, "DISPLAY-A");
        }
        // One message for the display, not one for each of its three desktops. It names the source
        // first, then the target.
        CO_ASSERT_EQ(posted.infos.size(), 1u);
        EXPECT_EQ(posted.infos[0],
                  (Controller::RestoreSucceededInfo{"DISPLAY-B", "External", "DISPLAY-A", "Built-in"}));
        EXPECT_TRUE(idle());

        plugInB();
        // Long enough for the return trip of all three desktops to finish.
        co_await Concurrency::sleep(30s);
        auto back = regularKeys(2);
        EXPECT_EQ(back.size(), 3u);
        // A desktop that is home again leaves the ledger, so a later unplugging starts from a
        // clean record.
        EXPECT_TRUE(engine->migrations().empty());
        EXPECT_EQ(regularKeys(1), (std::vector<std::string>{"A1", "A2"}));
        CO_ASSERT_EQ(posted.infos.size(), 2u);
        // The same pair in the opposite direction: A is now the source and B the target.
        EXPECT_EQ(posted.infos[1],
                  (Controller::RestoreSucceededInfo{"DISPLAY-A", "Built-in", "DISPLAY-B", "External"}));
        EXPECT_TRUE(idle());
        EXPECT_TRUE(monitor->isActive());
        controller->stop();
    });
}

TEST_F(DeskloomContinuityScenario, ADisplayMissingAfterWakeAndBackWithinTheWindowMovesNothing) {
    build();
    PostedSuccesses posted;
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        controller->start();
        co_await Concurrency::sleep(1s);
        // The display is pulled while the Mac sleeps, so the controller first finds it missing
        // after the wake.
        machine->sleep();
        co_await Concurrency::sleep(1s);
        EXPECT_TRUE(controller->isSleeping);
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(1s);
        machine->wake();
        // Well inside the 30 second recovery window, so the absence must not yet be taken as an
        // unplugging.
        co_await Concurrency::sleep(5s);
        EXPECT_TRUE(controller->wakeRecoveryDeadline);
        plugInB();
        co_await Concurrency::sleep(10s);
        EXPECT_TRUE(engine->migrations().empty());
        EXPECT_EQ(regularKeys(1), (std::vector<std::string>{"A1", "A2"}));
        EXPECT_TRUE(controller->pendingDisconnections.empty());
        // About 15 seconds have passed since the wake, so the window cannot have run out by
        // itself: the display's return closed it.
        EXPECT_FALSE(controller->wakeRecoveryDeadline);
        EXPECT_TRUE(posted.infos.empty());
        EXPECT_TRUE(idle());
        controller->stop();
    });
}

TEST_F(DeskloomContinuityScenario, ADisplayLostDuringAProfileRestoreMigratesAfterItsEndWithNothingCounted) {
    build();
    PostedSuccesses posted;
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        controller->start();
        co_await Concurrency::sleep(1s);
        // A restore holds the restorer while the display goes.
        restorer->setIsRestoring(true);
        machine->setDisplayHardwareBehaviour({300ms, false});
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(5s);
        EXPECT_TRUE(engine->migrations().empty());
        // The request is kept while the restorer is busy. Without it, nothing would tell the
        // controller to move the desktops once the restore ends.
        EXPECT_TRUE(controller->needsDisplayRefresh);
        // Waiting for the restorer does not count as an attempt, so a long restore cannot use up
        // the tries for this display.
        EXPECT_TRUE(controller->attempts.empty());

        // Releases the hold and tells the controller, which takes up the postponed move.
        restorer->notifyRestoreDidFinish();
        co_await Concurrency::sleep(10s);
        EXPECT_EQ(engine->migrations().size(), 3u);
        EXPECT_EQ(regularKeys(1).size(), 5u);
        EXPECT_EQ(posted.infos.size(), 1u);
        EXPECT_TRUE(controller->attempts.empty());
        EXPECT_TRUE(idle());
        controller->stop();
    });
}

TEST_F(DeskloomContinuityScenario, ALedgerThatCannotBeReadIsReportedOnceAtTheFirstStart) {
    struct Row {
        const char* name;
        std::function<void(const Foundation::URL&)> arrange;
        // A phrase that belongs to this row's problem, looked for in the alert text.
        std::string says;
    };
    // The first row puts unreadable text in the ledger file. The second puts a folder where the
    // file should be, so it can be neither read nor replaced as a file. The third changes the
    // fixture instead of the disk, which is why its lambda captures this.
    std::vector<Row> rows = {
        {"a kept copy", [](const Foundation::URL& url) { SpaceContinuityTesting::writeFile(url, "not a ledger"); },
         "will not come back to their display by themselves"},
        {"saves refused",
         [](const Foundation::URL& url) { std::filesystem::create_directories(url.path()); },
         "no desktop move can be recorded"},
        {"no Application Support folder", [this](const Foundation::URL&) { ledgerHasNoPlace = true; },
         "No Application Support folder was found"},
    };
    for (const auto& row : rows) {
        // Needed for each row: once one row has shown its alert, the next would stay silent.
        Controller::resetLedgerProblemAlertForTesting();
        NSScriptedPresenter::Installation presenter;
        // The answer is queued before the start, so the alert finds it when it opens.
        presenter->answerNextAlert(NSAlertFirstButtonReturn);
        // Both settings are renewed before arrange() changes them, and build() comes last because
        // it reads them. A true flag left from another row would hide the ledger file.
        ledger = SpaceContinuityTesting::ledgerURL("continuity-ledger-problem");
        ledgerHasNoPlace = false;
        row.arrange(ledger);
        build();
        Concurrency::TestRuntime::run([&]() -> Task<void> {
            controller->start();
            co_await Concurrency::sleep(1s);
            controller->stop();
            // A later start of this or another controller shows nothing more.
            build();
            controller->start();
            co_await Concurrency::sleep(1s);
            controller->stop();
        });
        // Exactly one alert after two starts. The plain ASSERT is fine outside the coroutine, and
        // it guards the index on the next line.
        ASSERT_EQ(presenter->alerts().size(), 1u) << row.name;
        const auto& alert = presenter->alerts()[0].alert;
        // Without an Application Support folder there is no ledger path for the alert to name.
        if (!ledgerHasNoPlace) {
            EXPECT_NE(alert->informativeText().find(ledger.path()), std::string::npos) << row.name;
        }
        EXPECT_NE(alert->informativeText().find(row.says), std::string::npos) << row.name;
        if (engine->unreadableLedgerCopyURL()) {
            EXPECT_NE(alert->informativeText().find(engine->unreadableLedgerCopyURL()->path()), std::string::npos);
        }
    }
}

TEST_F(DeskloomContinuityScenario, AStopWhileALayoutIsBeingFrozenEndsAndIgnoresTheFreeze) {
    // Atomic because the capture runs on a thread other than the test's.
    std::atomic<bool> released{false};
    std::atomic<int> captures{0};
    build([&](const std::vector<SpaceContinuity::SpaceContinuityRecording::Screen>& screens) {
        ++captures;
        // Held until the stop has begun: the freeze is in flight while the host stops.
        while (!released.load()) {
            std::this_thread::yield();
        }
        return SpaceContinuity::SpaceContinuityRecording::Frozen::capture(screens);
    });
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        controller->start();
        co_await Concurrency::sleep(1s);
        CO_ASSERT_TRUE(monitor->isActive());
        machine->setDisplayHardwareBehaviour({300ms, false});
        machine->disconnectDisplay(2);
        // Waits in real time for another thread; sleeping in virtual time would not show that the
        // capture has really begun.
        while (!monitor->isCapturing()) {
            std::this_thread::yield();
        }
        // Must be a thread of its own. stop() blocks the test thread until the capture ends, and
        // the capture waits for released, so without this helper both would wait forever.
        std::thread releaser([&] {
            // The stop deactivates the monitor first, then waits for its queue.
            while (monitor->isActive()) {
                std::this_thread::yield();
            }
            released = true;
        });
        controller->stop();
        // Joined before the locals it refers to disappear; destroying a thread that is still
        // joinable would end the program.
        releaser.join();
        co_await Concurrency::sleep(1s);
        // The capture function is open from now on, so a second freeze would run straight through
        // and raise this count to 2.
        EXPECT_EQ(captures.load(), 1);
        // The capture did finish, but after the stop, so its result must not be left as work for a
        // later start.
        EXPECT_FALSE(controller->pendingFrozen);
        EXPECT_FALSE(controller->pendingRecording);
        EXPECT_TRUE(idle());
    });
}

} // namespace DeskloomContinuityScenarioTests
