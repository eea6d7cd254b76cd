// A display with three desktops goes and comes back, end to end: the hardware monitor freezes the layout
// before the window server rearranges it, the host restores the lost desktops onto the built-in display, the
// app restarts over the same ledger file, and the returning display gets its desktops back in their former
// order.

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/SpaceContinuityRecordingMonitor.hpp"
#include "SpaceContinuity/tests/ContinuityMac.hpp"
#include "SpaceContinuity/tests/LedgerFiles.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace DesktopContinuityScenarioTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Phase = SC::DesktopMigration::Phase;
using SC::DesktopMigration;
using SC::DesktopRestoreResult;
using SC::SpaceContinuityError;

namespace {

// The built-in display with A1 and A2; an external one to its right with three desktops, each with windows.
const char* scenarioWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "A1"}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}, {"uuid": "B2"}, {"uuid": "B3"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Home", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Draft", "frame": [[1540, 124], [960, 540]], "display": 2, "desktop": 1},
                 {"title": "Outline", "frame": [[2600, 300], [480, 600]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Photo", "frame": [[1824, 228], [1152, 648]], "display": 2, "desktop": 2}]},
    {"bundleIdentifier": "com.example.terminal", "name": "Terminal",
     "windows": [{"title": "Shell", "frame": [[1632, 324], [768, 432]], "display": 2, "desktop": 3}]}
  ]
})";

// What the host keeps of the continuity engine; dropped and built again when the app restarts.
struct App {
    explicit App(const Foundation::URL& ledger)
        : system(std::make_shared<SC::SkyLightSpaceContinuitySystem>()),
          controller(std::make_unique<SC::SpaceContinuityController>(
              system, std::make_shared<SC::DesktopMigrationStore>(ledger))),
          monitor(SC::SpaceContinuityRecordingMonitor::make()) {
        // Values come on the monitor's queue; the host takes them on the main actor, never waiting for them.
        subscription = monitor->frozenPublisher()
                           .receiveOn(Combine::ExecutorScheduler::mainActor())
                           .sink([this](const std::optional<SC::SpaceContinuityRecording::Frozen>& frozen) {
                               if (frozen && !pendingFrozen) {
                                   pendingFrozen = frozen;
                               }
                           });
        monitor->startOnQueue();
    }
    ~App() {
        subscription.cancel();
        monitor->deactivate();
    }

    // The screens in the window server's coordinates, converted as the host does from the platform's.
    static std::vector<SC::SpaceContinuityRecording::Screen> screens() {
        std::vector<SC::SpaceContinuityRecording::Screen> result;
        auto all = NSScreen::screens();
        auto mainHeight = all.front()->frame().size.height;
        auto flipped = [&](const CGRect& rect) {
            return CGRectMake(CGRectGetMinX(rect), mainHeight - CGRectGetMaxY(rect), rect.size.width,
                              rect.size.height);
        };
        for (const auto& screen : all) {
            result.push_back({WindowTools::displayIdentifier(*screen), flipped(screen->frame()),
                              flipped(screen->visibleFrame())});
        }
        return result;
    }

    // What the host does after each reconciliation.
    void reconcileAndArm() {
        controller->reconcileMigrations();
        monitor->update(screens(), true);
    }

    std::shared_ptr<SC::SkyLightSpaceContinuitySystem> system;
    std::unique_ptr<SC::SpaceContinuityController> controller;
    std::shared_ptr<SC::SpaceContinuityRecordingMonitor> monitor;
    Combine::AnyCancellable subscription;
    std::optional<SC::SpaceContinuityRecording::Frozen> pendingFrozen;
};

// The applications must have started before anything the runs freeze: every run starts its clocks afresh, so
// the world is built an hour of wall time before that start.
const char* worldStartedBeforeTheRuns() {
    Concurrency::Runtime::useVirtualTime(Concurrency::TestRuntime::virtualStart(),
                                         Concurrency::TestRuntime::virtualWallStart() -
                                             std::chrono::hours(1));
    return scenarioWorld;
}

class DesktopContinuityScenario : public ContinuityMac {
protected:
    DesktopContinuityScenario() : ContinuityMac(worldStartedBeforeTheRuns()) {
        for (const char* title : {"Draft", "Outline", "Photo", "Shell"}) {
            auto window = windowTitled(title);
            original[window] = machine->window(window)->bounds;
        }
        desktopOf = {{windowTitled("Draft"), 0},
                     {windowTitled("Outline"), 0},
                     {windowTitled("Photo"), 1},
                     {windowTitled("Shell"), 2}};
    }

    std::vector<DesktopMigration> onDisk() const {
        return Foundation::JSONDecoder().decode<std::vector<DesktopMigration>>(*fileText(url));
    }

    std::vector<Simulator::SpaceID> regularDesktops(Simulator::DisplayID display) const {
        std::vector<Simulator::SpaceID> result;
        for (const auto& space : machine->spaces(display)) {
            if (space.type == Simulator::ordinarySpaceType) {
                result.push_back(space.id);
            }
        }
        return result;
    }

    // Unplugs the external display, its services first and the window server's rearrangement 0.3 s later, and
    // restores what the monitor froze onto the built-in display. The restore's result or error.
    Task<DesktopRestoreResult> unplugAndRestore(App& app) {
        app.reconcileAndArm();
        machine->setDisplayHardwareBehaviour({Concurrency::milliseconds(300), false});
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        if (!app.pendingFrozen) {
            throw std::runtime_error("the monitor froze nothing");
        }
        // Frozen before the window server moved anything: the lost display is in it with its windows.
        EXPECT_EQ(app.pendingFrozen->displayOrder(), (std::vector<std::string>{"DISPLAY-A", "DISPLAY-B"}));
        EXPECT_FALSE(machine->display(2));
        auto recording = app.pendingFrozen->makeRecording();
        std::vector<SC::DesktopSnapshot> lost;
        for (const auto& desktop : recording.desktops) {
            if (desktop.displayIdentifier == "DISPLAY-B") {
                lost.push_back(desktop);
            }
        }
        EXPECT_EQ(lost.size(), 3u);
        co_return co_await app.controller->restoreDesktops(lost, "DISPLAY-A");
    }

    // Plugs the external display back in, with one fresh desktop, and returns its desktops.
    Task<DesktopRestoreResult> plugInAndReturn(App& app) {
        Simulator::DisplaySpec spec;
        spec.id = 2;
        spec.uuid = "DISPLAY-B";
        spec.name = "External";
        spec.bounds = CGRectMake(1440, 0, 1920, 1080);
        machine->connectDisplay(spec);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_return co_await app.controller->returnDesktops("DISPLAY-B");
    }

    void expectBackWithFrames(const std::vector<Simulator::WindowID>& windows) {
        auto desktops = regularDesktops(2);
        ASSERT_EQ(desktops.size(), 3u);
        for (auto window : windows) {
            EXPECT_EQ(machine->window(window)->spaces,
                      std::set<Simulator::SpaceID>{desktops[desktopOf[window]]})
                << machine->window(window)->title;
            auto now = machine->window(window)->bounds;
            auto before = original[window];
            EXPECT_NEAR(now.origin.x, before.origin.x, 0.01) << machine->window(window)->title;
            EXPECT_NEAR(now.origin.y, before.origin.y, 0.01) << machine->window(window)->title;
            EXPECT_NEAR(now.size.width, before.size.width, 0.01) << machine->window(window)->title;
            EXPECT_NEAR(now.size.height, before.size.height, 0.01) << machine->window(window)->title;
        }
    }

    Foundation::URL url = ledgerURL("scenario");
    std::map<Simulator::WindowID, CGRect> original;
    std::map<Simulator::WindowID, std::size_t> desktopOf;
};

} // namespace

TEST_F(DesktopContinuityScenario, ALostDisplaysDesktopsGoToTheBuiltInDisplayAndComeBackAfterARestart) {
    auto draft = windowTitled("Draft");
    auto photo = windowTitled("Photo");
    run([&]() -> Task<void> {
        auto app = std::make_unique<App>(url);
        auto restored = co_await unplugAndRestore(*app);

        // On the built-in display, after its own two desktops, in their former order, recorded as committed.
        CO_ASSERT_EQ(restored.desktops.size(), 3u);
        auto ledger = onDisk();
        CO_ASSERT_EQ(ledger.size(), 3u);
        auto onA = regularDesktops(1);
        CO_ASSERT_EQ(onA.size(), 5u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ledger[i].phase, Phase::committed);
            EXPECT_EQ(ledger[i].origin.displayIdentifier, "DISPLAY-B");
            EXPECT_EQ(ledger[i].origin.spaceIndex, static_cast<std::int64_t>(i));
            EXPECT_EQ(ledger[i].targetDisplayIdentifier, "DISPLAY-A");
            EXPECT_EQ(ledger[i].targetSpaceIndex, static_cast<std::int64_t>(2 + i));
            EXPECT_EQ(spaceID(ledger[i].desktopUUID), onA[2 + i]);
        }
        EXPECT_EQ(machine->window(draft)->spaces, std::set<Simulator::SpaceID>{onA[2]});
        EXPECT_EQ(machine->window(photo)->spaces, std::set<Simulator::SpaceID>{onA[3]});

        // The app restarts; the applications keep running.
        app.reset();
        app = std::make_unique<App>(url);
        EXPECT_EQ(app->controller->migrations(), ledger);
        app->reconcileAndArm();

        auto returned = co_await plugInAndReturn(*app);
        EXPECT_EQ(returned.desktops.size(), 3u);
        expectBackWithFrames({draft, windowTitled("Outline"), photo, windowTitled("Shell")});
        EXPECT_TRUE(onDisk().empty());
        EXPECT_EQ(regularDesktops(1).size(), 2u);
        app.reset();
    });
}

// The restore stops at a window that never reaches its desktop; what it recorded lets the return after a
// restart bring back what did move, and nothing stays stuck in the ledger.
TEST_F(DesktopContinuityScenario, AMigrationCutShortIsReturnedAfterARestart) {
    auto draft = windowTitled("Draft");
    auto photo = windowTitled("Photo");
    auto shell = windowTitled("Shell");
    machine->setWindowReturnsAfterMove(shell, 1, Concurrency::Duration::zero());
    run([&]() -> Task<void> {
        auto app = std::make_unique<App>(url);
        std::optional<SpaceContinuityError> failure;
        try {
            co_await unplugAndRestore(*app);
        } catch (const SpaceContinuityError& error) {
            failure = error;
        }
        EXPECT_EQ(failure, SpaceContinuityError::verificationTimedOut());
        auto ledger = onDisk();
        CO_ASSERT_EQ(ledger.size(), 3u);
        for (const auto& entry : ledger) {
            EXPECT_EQ(entry.phase, Phase::allocated);
            EXPECT_FALSE(entry.desktopUUID.empty());
        }

        app.reset();
        app = std::make_unique<App>(url);
        app->reconcileAndArm();
        auto returned = co_await plugInAndReturn(*app);
        EXPECT_EQ(returned.desktops.size(), 3u);
        expectBackWithFrames({draft, windowTitled("Outline"), photo});
        // The window that never moved is still where the window server put it.
        EXPECT_EQ(machine->window(shell)->spaces, std::set<Simulator::SpaceID>{spaceID("A1")});
        EXPECT_TRUE(onDisk().empty());
        EXPECT_EQ(regularDesktops(1).size(), 2u);
        app.reset();
    });
}

// A planned entry (its desktop was never made, and the transfer was in memory only) and an index no display
// can have, as a damaged file holds them, must not keep the display's desktops away.
TEST_F(DesktopContinuityScenario, AStalePlannedEntryAndADamagedIndexDoNotBlockTheReturn) {
    run([&]() -> Task<void> {
        auto app = std::make_unique<App>(url);
        co_await unplugAndRestore(*app);
        app.reset();

        auto ledger = onDisk();
        CO_ASSERT_EQ(ledger.size(), 3u);
        ledger[2].origin.spaceIndex = std::numeric_limits<std::int64_t>::max();
        auto stale = DesktopMigration{Foundation::UUID(),
                                      SC::DesktopOrigin{"DISPLAY-B", "B-OLD", 1},
                                      "",
                                      "DISPLAY-A",
                                      5,
                                      Phase::planned,
                                      {}};
        ledger.insert(ledger.begin(), stale);
        writeFile(url, Foundation::JSONEncoder().encodeToString(ledger));

        app = std::make_unique<App>(url);
        app->reconcileAndArm();
        auto dropped =
            linesWith({"[SpaceContinuity] migration without a desktop dropped from return"}).size();
        auto returned = co_await plugInAndReturn(*app);
        EXPECT_EQ(returned.desktops.size(), 3u);
        expectBackWithFrames(
            {windowTitled("Draft"), windowTitled("Outline"), windowTitled("Photo"), windowTitled("Shell")});
        EXPECT_TRUE(onDisk().empty());
        EXPECT_EQ(linesWith({"[SpaceContinuity] migration without a desktop dropped from return"}).size(),
                  dropped + 1);
        app.reset();
    });
}

} // namespace DesktopContinuityScenarioTests
