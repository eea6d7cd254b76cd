/*
 * Drives the rail that slides in from a screen edge, from the pointer's first move into the edge
 * band to the restore behind a card click. The fixture installs a provider whose configuration the
 * tests edit, makes a store, and wraps each body in activate and deactivate. A move into the band
 * starts a dwell, the dwell leads to a show phase, and leaving the rail starts a delay that ends
 * in a hide phase, unless a hold key keeps the rail. The waits are chosen to fall just before or
 * after those delays.
 */
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/StageTesting.hpp"
#include "WindowTools/tests/MonitoringMac.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"
#include "Platform/Simulator/Model/Space.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace WorkspacePreviewWindowControllerTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using Concurrency::Task;
using Edge = WorkspaceStageConfiguration::Edge;
using State = WorkspacePreviewWindowController::TransitionState;
using StageTesting::StageProvider;

// The waits run on the test runtime's clock, which is why one of them can ask for a whole hour.
Task<void> wait(double seconds) {
    co_await Concurrency::sleep(Concurrency::seconds(seconds));
}

// The two-display Mac: display A at (0, 0, 1440, 900), display B at (1440, 0, 1920, 1080) in bottom-left
// coordinates. The rail watches the machine's pointer through the listen-only tap.
class WorkspacePreviewWindowControllerTest : public StoreTest {
protected:
    // The two delays differ, so a wait such as 0.21 passes the leave delay but not the dwell.
    // Tests that are not about the dwell set it to 0.
    WorkspacePreviewWindowControllerTest() {
        provider->configuration.edgeHoverDwellDuration = 0.3;
        provider->configuration.edgeLeaveDismissDelay = 0.2;
        WorkspaceEnvironment::setProvider(provider);
        // No restorer, whatever an earlier test registered: a card click's restore then ends at once and
        // nothing here depends on how a real one would fail on this Mac.
        WorkspaceStore::setRestorerFactory({});
        // Made after the factory is cleared: the store gets its restorer from the factory, so the
        // order decides whether it has one.
        store = makeStore();
    }
    // The controller and the store are still alive in this body, since members are destroyed after
    // it. Queued work is run before the monitors are reset and once more afterwards.
    ~WorkspacePreviewWindowControllerTest() override {
        WorkspaceEnvironment::setProvider(nullptr);
        Concurrency::MainActor::shared().drain();
        // The Space monitors the rail reads must not outlive this Mac.
        EXPECT_TRUE(WindowTools::resetSharedMonitorsForTesting());
        Concurrency::MainActor::shared().drain();
    }

    // Bottom-left coordinates, as the rail works in them; the move reaches the controller through its tap.
    void pointAt(double x, double y) { machine->input().movePointer(CGPointMake(x, 900 - y)); }

    // The body is kept inside the outer closure. A coroutine lambda reads its captures through the
    // closure object, so that object has to live until the coroutine has ended.
    template <class Body> void run(Body body) {
        Concurrency::TestRuntime::run([this, body]() -> Task<void> {
            // The screens' Spaces become known once the observer reported them.
            for (const auto& screen : NSScreen::screens()) {
                (void)WindowTools::monitoredSpace(*screen);
            }
            // The middle of display A is far from every band, so activation cannot start a dwell.
            // The short wait lets this move arrive before the controller listens.
            pointAt(700, 450);
            co_await wait(0.01);
            controller->activate(store);
            co_await body();
            // An early co_return in a body ends just that body, so the controller is still
            // deactivated here and a later run can activate it again.
            controller->deactivate();
        });
    }

    // Turns false as soon as a hide begins, while the panel stays on screen until the hide phase
    // is over. The two are therefore checked separately.
    bool visible() const { return controller->viewModel()->isVisible(); }

    // Members are destroyed in reverse order, so the fixture lets go of the controller before the
    // store and the provider.
    std::shared_ptr<StageProvider> provider = std::make_shared<StageProvider>();
    std::shared_ptr<WorkspaceStore> store;
    std::shared_ptr<WorkspacePreviewWindowController> controller = WorkspacePreviewWindowController::make();
};

TEST(WorkspacePreviewWindowController, EdgeBandPerEdge) {
    const CGRect screen = CGRectMake(0, 0, 1440, 900);
    // A band is 3 pt deep, 1 pt outside the screen and 2 pt inside. For the right edge of a 1440
    // pt screen it runs from 1438 to 1441. The y axis points up, so the top band lies at 898.
    const std::vector<std::pair<Edge, CGRect>> bands = {
        {Edge::left, CGRectMake(-1, 0, 3, 900)},
        {Edge::right, CGRectMake(1438, 0, 3, 900)},
        {Edge::top, CGRectMake(0, 898, 1440, 3)},
        {Edge::bottom, CGRectMake(0, -1, 1440, 3)},
    };
    for (const auto& [edge, band] : bands) {
        EXPECT_TRUE(CGRectEqualToRect(WorkspacePreviewWindowController::edgeTriggerRect(screen, edge), band))
            << static_cast<int>(edge);
    }
    // Minimum edges inside, maximum edges outside; an unstandardised frame gives the same band.
    const auto left = WorkspacePreviewWindowController::edgeTriggerRect(CGRectMake(1440, 900, -1440, -900), Edge::left);
    // The frame with negative sizes standardises to (0, 0, 1440, 900), so the band holds x from -1
    // up to, but not including, 2.
    EXPECT_TRUE(CGRectContainsPoint(left, CGPointMake(-1, 0)));
    EXPECT_TRUE(CGRectContainsPoint(left, CGPointMake(1.9, 450)));
    EXPECT_FALSE(CGRectContainsPoint(left, CGPointMake(2, 450)));
}

TEST_F(WorkspacePreviewWindowControllerTest, DwellShowsOnThatScreenAndMovesInTheBandDoNotPostpone) {
    run([this]() -> Task<void> {
        // Enters the band at time 0, which makes the dwell of 0.3 s due at 0.3.
        pointAt(0, 450);
        co_await wait(0.2);
        EXPECT_FALSE(visible());
        EXPECT_TRUE(controller->hasPendingDwell());
        // This move comes at 0.2 and the check after it at 0.31. Had the move restarted the dwell,
        // the rail would not be due until 0.5.
        pointAt(1, 500);
        co_await wait(0.11);
        EXPECT_TRUE(visible()) << "the dwell counts from the first move into the band";
        EXPECT_EQ(controller->transitionState(), State::showing);
        EXPECT_TRUE(controller->activeScreen());
        // Stands in for ASSERT, which cannot be used in a coroutine: record the failure, then
        // leave before the dereference.
        if (!(controller->activeScreen())) {
            co_return;
        }
        EXPECT_EQ(WindowTools::displayIdentifier(*controller->activeScreen()), "DISPLAY-A");
        EXPECT_TRUE(controller->panel()->isVisible());
        // The panel covers the whole screen and not just the rail, which is why clicks beside the
        // rail have to be let through.
        EXPECT_TRUE(CGRectEqualToRect(controller->panel()->frame(), CGRectMake(0, 0, 1440, 900)));
        co_await wait(WorkspacePreviewWindowController::showDuration);
        EXPECT_EQ(controller->transitionState(), State::idle);
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, LeavingTheBandCancelsTheDwell) {
    run([this]() -> Task<void> {
        pointAt(0, 450);
        co_await wait(0.1);
        // x = 40 lies well outside the 2 pt inside the screen. It comes at 0.1, before the dwell
        // is due, and the long wait shows that nothing comes later.
        pointAt(40, 450);
        co_await wait(1);
        EXPECT_FALSE(visible());
        EXPECT_FALSE(controller->hasPendingDwell());
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, DelaysTable) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double dwell;
        bool shownAtOnce;
    };
    // Zero, negative and NaN dwell show on the first move; an endless one never shows and does not overflow.
    for (const auto& entry : std::vector<Case>{{0, true}, {-2, true}, {std::nan(""), true}, {infinity, false}, {1e300, false}}) {
        // Set before run, so the controller is activated with this dwell already in place.
        provider->configuration.edgeHoverDwellDuration = entry.dwell;
        run([this, entry]() -> Task<void> {
            pointAt(0, 450);
            co_await wait(0.001);
            EXPECT_EQ(visible(), entry.shownAtOnce) << entry.dwell;
            // The pointer stays at the edge, so a rail that is shown has no reason to leave. For
            // 1e300 the hour shows that the huge delay did not turn into a short one.
            co_await wait(3600);
            EXPECT_EQ(visible(), entry.shownAtOnce) << entry.dwell;
            // Hides without the phase, so the next entry of the table starts from a hidden rail.
            controller->hide(false);
        });
    }
}

TEST_F(WorkspacePreviewWindowControllerTest, BandOfTheConfiguredEdgeOnTheSecondDisplay) {
    provider->configuration.edge = Edge::right;
    provider->configuration.edgeHoverDwellDuration = 0;
    run([this]() -> Task<void> {
        pointAt(1, 450);
        // With a dwell of 0 the first move in the band shows the rail, so this wait just has to
        // bring the move to the controller.
        co_await wait(0.01);
        EXPECT_FALSE(visible()) << "the left band does nothing for a right rail";
        // Display B spans x from 1440 to 3360, so its right band runs from 3358 to 3361.
        pointAt(3359, 450);
        co_await wait(0.01);
        EXPECT_TRUE(visible());
        EXPECT_TRUE(controller->activeScreen());
        if (!(controller->activeScreen())) {
            co_return;
        }
        EXPECT_EQ(WindowTools::displayIdentifier(*controller->activeScreen()), "DISPLAY-B");
        EXPECT_EQ(controller->viewModel()->edge(), Edge::right);
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, AbsentDisplayShowsNothingEvenWhenHeld) {
    provider->configuration.screen = WorkspaceStageConfiguration::ScreenSelection::display("NOT-CONNECTED");
    provider->configuration.edgeHoverDwellDuration = 0;
    run([this]() -> Task<void> {
        pointAt(0, 450);
        co_await wait(0.01);
        EXPECT_FALSE(visible());
        const Foundation::UUID key;
        // A hold normally brings the rail in by itself, but here the selected display is absent
        // and there is no screen to show it on.
        controller->holdVisibility(key);
        co_await wait(0.5);
        EXPECT_FALSE(visible());
        EXPECT_FALSE(controller->panel()->isVisible());
        // Dropped again so that the key does not stay with the controller after the test.
        controller->releaseVisibilityHold(key);
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, TheBandOfAFullScreenSpaceDoesNothing) {
    run([this]() -> Task<void> {
        // Read before the full-screen Space is added, so the first entry is an ordinary desktop to
        // return to later.
        const auto desktops = machine->spaces(1);
        Simulator::SpaceSpec spec;
        spec.type = Simulator::fullScreenSpaceType;
        const auto fullScreen = machine->addSpace(1, spec);
        machine->showSpace(fullScreen);
        // The monitor hears of the change with a delay and through Qt's event loop, so time has to
        // pass and the events have to be processed before the band is tried.
        co_await wait(1);
        QCoreApplication::processEvents();
        const auto shown = WindowTools::monitoredSpace(*NSScreen::screens().front());
        EXPECT_TRUE(shown && shown->type == Simulator::fullScreenSpaceType) << "the monitor learnt of the Space";
        pointAt(0, 450);
        co_await wait(0.1);
        // The dwell must not even start on such a Space; checking visibility alone would miss a
        // dwell that is refused just at its end.
        EXPECT_FALSE(controller->hasPendingDwell());
        pointAt(1, 460);
        co_await wait(1);
        EXPECT_FALSE(visible()) << "display A shows a full-screen Space";

        // Display B's ordinary desktop right beside it still has its band.
        pointAt(1440.5, 450);
        // x = 1440.5 is half a point inside display B, in its left band, and 0.31 s is just past
        // the dwell.
        co_await wait(0.31);
        EXPECT_TRUE(visible());
        EXPECT_TRUE(controller->activeScreen() && WindowTools::displayIdentifier(*controller->activeScreen()) == "DISPLAY-B");
        controller->hide(false);

        // Back on an ordinary desktop, display A's band works again.
        pointAt(700, 450);
        machine->showSpace(desktops.front().id);
        co_await wait(0.1);
        pointAt(0, 450);
        co_await wait(0.31);
        EXPECT_TRUE(visible());
        // Taken away last, when display A has already gone back to an ordinary desktop.
        machine->removeSpace(fullScreen);
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, TwoHoldKeysKeepTheRailUntilBothAreReleased) {
    run([this]() -> Task<void> {
        // Each default-constructed UUID is a new value, so these are two separate keys.
        const Foundation::UUID menu;
        const Foundation::UUID preferences;
        controller->holdVisibility(menu);
        // Holding twice with one key counts once, as the single release further down shows by
        // leaving just the other key.
        controller->holdVisibility(menu);
        controller->holdVisibility(preferences);
        co_await wait(0.01);
        EXPECT_TRUE(visible()) << "a hold brings the rail in";
        pointAt(700, 450);
        // Ten times the leave delay with the pointer away, so the hold is the only thing keeping
        // the rail.
        co_await wait(2);
        EXPECT_TRUE(visible());

        controller->releaseVisibilityHold(menu);
        // Releasing a key that never held anything changes nothing.
        controller->releaseVisibilityHold(Foundation::UUID());
        pointAt(710, 450);
        co_await wait(2);
        EXPECT_TRUE(visible()) << "the other key still holds";
        EXPECT_EQ(controller->visibilityHoldKeys().size(), 1u);

        controller->releaseVisibilityHold(preferences);
        // Releasing the last key looks at the pointer at once; no further move is needed to start
        // the leave delay.
        EXPECT_TRUE(controller->hasPendingLeave()) << "the pointer is away: the leave delay starts";
        // Just past the leave delay of 0.2 s, so the hide has begun while its phase is still
        // running.
        co_await wait(0.21);
        EXPECT_FALSE(visible());
        EXPECT_EQ(controller->transitionState(), State::hiding);
        co_await wait(WorkspacePreviewWindowController::hideDuration);
        EXPECT_EQ(controller->transitionState(), State::idle);
        EXPECT_FALSE(controller->panel()->isVisible());
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, RailZoneAndPassThroughClicks) {
    provider->configuration.edgeHoverDwellDuration = 0;
    run([this]() -> Task<void> {
        pointAt(0, 450);
        co_await wait(0.3);
        EXPECT_TRUE(visible());
        if (!(visible())) {
            co_return;
        }
        // The rail view reports the rail's frame.
        controller->viewModel()->setRailFrame(CGRectMake(0, 200, 210, 500));
        // The rail now covers x from 0 to 210 and y from 200 to 700, and the checks below are
        // measured against that frame.
        co_await wait(0.01);
        EXPECT_FALSE(controller->panel()->ignoresMouseEvents()) << "the pointer is on the rail";

        // The zone reaches 2 pt past the rail, to x = 212, so 211.5 is still inside.
        pointAt(211.5, 450);
        co_await wait(0.01);
        EXPECT_FALSE(controller->panel()->ignoresMouseEvents()) << "within 2 pt of the rail";
        // y = 880 is above the rail's top at 700, but x = 205 is left of 212. The wait of 0.5 s
        // exceeds the leave delay, so the rail stays because of the zone. Keeping the rail and
        // taking clicks are separate questions here.
        pointAt(205, 880);
        co_await wait(0.5);
        EXPECT_TRUE(visible()) << "left of the rail's right side at any height of the screen";
        EXPECT_TRUE(controller->panel()->ignoresMouseEvents()) << "clicks pass through away from the rail";

        // x = 213 is 1 pt beyond the zone and starts the leave delay. After 0.1 s it is half over,
        // so coming back can still cancel it.
        pointAt(213, 450);
        co_await wait(0.1);
        EXPECT_TRUE(controller->hasPendingLeave());
        pointAt(100, 450);
        co_await wait(0.01);
        EXPECT_FALSE(controller->hasPendingLeave()) << "coming back cancels the leave";
        // A new departure gets the full delay again: the rail is gone after 0.21 s.
        pointAt(400, 450);
        co_await wait(0.21);
        EXPECT_FALSE(visible());
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, ConfigurationChangesApplyAtOnce) {
    provider->configuration.edgeHoverDwellDuration = 0;
    run([this]() -> Task<void> {
        pointAt(0, 450);
        co_await wait(0.3);
        EXPECT_TRUE(visible());
        if (!(visible())) {
            co_return;
        }
        provider->configuration.edge = Edge::bottom;
        provider->configuration.gap = -12;
        // The tests write to the provider directly, so this call is what makes the controller take
        // up the new values.
        controller->applyConfiguration();
        EXPECT_TRUE(visible());
        EXPECT_EQ(controller->viewModel()->edge(), Edge::bottom);
        // A negative gap is raised to 0, so -12 gives 0.
        EXPECT_EQ(controller->viewModel()->gap(), 0);
        provider->configuration.gap = std::nan("");
        controller->applyConfiguration();
        EXPECT_EQ(controller->viewModel()->gap(), 0) << "a gap that is not finite counts as 0";

        provider->configuration.isEnabled = false;
        controller->applyConfiguration();
        EXPECT_FALSE(visible());
        EXPECT_EQ(controller->transitionState(), State::idle) << "switched off: gone without the hide phase";
        EXPECT_FALSE(controller->panel()->isVisible());
        EXPECT_FALSE(controller->isActivated());
        // y = 0 lies in the bottom band, so the rail stays away because the controller is inactive
        // and not because of where the pointer is.
        pointAt(720, 0);
        co_await wait(0.5);
        EXPECT_FALSE(visible());

        provider->configuration.isEnabled = true;
        // Activates the controller again without being given the store; the one passed to activate
        // earlier still serves.
        controller->applyConfiguration();
        EXPECT_TRUE(controller->isActivated());
        pointAt(720, 0);
        co_await wait(0.01);
        EXPECT_TRUE(visible()) << "the bottom band now";
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, InterruptedPhasesLeaveOnlyTheLastOne) {
    provider->configuration.edgeHoverDwellDuration = 0;
    run([this]() -> Task<void> {
        pointAt(0, 450);
        co_await wait(0.01);
        EXPECT_EQ(controller->transitionState(), State::showing);
        // Interrupts the show phase 0.01 s after it began, leaving that phase's completion still
        // to come.
        controller->hide(true);
        EXPECT_EQ(controller->transitionState(), State::hiding);
        co_await wait(0.1);
        // About 0.11 s after the first show began, while the hide phase is still running.
        pointAt(1, 450);
        co_await wait(0.01);
        EXPECT_FALSE(visible()) << "moves during the hide phase start nothing";
        // Brings the time to about 0.22 s, when the hide phase is over and a new show may start.
        co_await wait(0.1);
        EXPECT_EQ(controller->transitionState(), State::idle);
        EXPECT_FALSE(controller->panel()->isVisible());
        // The first show's completion comes due during this second show and must leave it alone.
        pointAt(0, 400);
        co_await wait(0.01);
        EXPECT_TRUE(visible());
        EXPECT_EQ(controller->transitionState(), State::showing);
        // Now about 0.33 s since the first show began but 0.11 s since the second. A late
        // completion of the first would already have set the state to idle.
        co_await wait(0.1);
        EXPECT_EQ(controller->transitionState(), State::showing);
        // About 0.26 s into the second show, which has now ended through its own completion.
        co_await wait(0.15);
        EXPECT_EQ(controller->transitionState(), State::idle);
    });
}

TEST_F(WorkspacePreviewWindowControllerTest, ACardClickHidesTheRailUnlessHeld) {
    provider->configuration.edgeHoverDwellDuration = 0;
    auto profile = emptyProfile("Chosen");
    onTheVirtualClock([&] { store->setProfiles({profile}, false); });
    // The log is not emptied between tests, so the check compares with the count at the start.
    const long loggedBefore = logged("handleSelectedProfileChange");
    run([this, profile]() -> Task<void> {
        controller->viewModel()->select(profile.id);
        EXPECT_FALSE(visible()) << "a hidden rail ignores the click";

        pointAt(0, 450);
        co_await wait(0.3);
        const Foundation::UUID key;
        controller->holdVisibility(key);
        controller->viewModel()->select(profile.id);
        EXPECT_TRUE(visible()) << "held: the rail stays";
        controller->releaseVisibilityHold(key);
        // The pointer is still at the edge, so releasing the key does not send the rail away and
        // the next click finds it visible.
        pointAt(0, 450);
        co_await wait(0.01);
        controller->viewModel()->select(profile.id);
        EXPECT_FALSE(visible());
        EXPECT_EQ(controller->transitionState(), State::hiding);
        // Gives the hide phase and the restore behind the click time to end before the log is
        // read.
        co_await wait(1);
    });
    EXPECT_EQ(logged("handleSelectedProfileChange"), loggedBefore);
}

// With the store's own restorer: a card click restores the stored profile (this one, with no layout assigned,
// fails and says so); a refusal because another restore holds the restorer is not logged.
TEST_F(WorkspacePreviewWindowControllerTest, ACardClickRestoresAndLogsOnlyRealFailures) {
    WorkspaceStore::setRestorerFactory([](const std::shared_ptr<WorkspaceStore>& on) { return WorkspaceRestorer::make(on); });
    // The fixture's store was made while there was no factory and has no restorer, so a new one is
    // needed after the factory is set.
    store = makeStore();
    provider->configuration.edgeHoverDwellDuration = 0;
    auto profile = emptyProfile("Chosen");
    onTheVirtualClock([&] { store->setProfiles({profile}, false); });
    const auto restorer = store->restorer();
    ASSERT_TRUE(restorer);
    int begun = 0;
    bool cancelAsItBegins = false;
    bool cancelledInside = false;
    // Posted from inside the restore's own task: cancelling that task there cancels the running restore.
    auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(WorkspaceRestorer::willBeginNotification), restorer.get(), [&](const Foundation::Notification&) {
            ++begun;
            // The current task can be null, so it is tested before use. The flag keeps the earlier
            // rounds from being cancelled.
            if (auto* running = Concurrency::TaskContext::current(); cancelAsItBegins && running) {
                running->cancel();
                cancelledInside = true;
            }
        });
    run([&]() -> Task<void> {
        // One round: show the rail, click, allow 1 s for the restore, then move away for 1 s so
        // that the next round starts with a hidden rail. The lambda is a named local because its
        // coroutine reads the captures after each wait.
        const auto showAndClick = [&](const std::function<void()>& click) -> Task<void> {
            pointAt(0, 450);
            co_await wait(0.3);
            EXPECT_TRUE(visible());
            click();
            co_await wait(1);
            pointAt(700, 450);
            co_await wait(1);
        };
        // The log outlives this run: count what each click adds.
        const auto failuresLogged = [] { return logged("handleSelectedProfileChange"); };
        long before = failuresLogged();
        co_await showAndClick([&] { controller->viewModel()->select(profile.id); });
        EXPECT_EQ(begun, 1) << "the click restored the profile";
        EXPECT_FALSE(restorer->isRestoring());
        EXPECT_EQ(failuresLogged() - before, 1) << "its failure is logged";

        before = failuresLogged();
        // Makes the restorer look busy without a second restore; it has to be set back by hand,
        // since no task will do it.
        restorer->setIsRestoring(true);
        co_await showAndClick([&] { controller->viewModel()->select(profile.id); });
        EXPECT_EQ(begun, 1) << "refused while another restore runs";
        restorer->setIsRestoring(false);
        EXPECT_EQ(failuresLogged() - before, 0) << "the refusal is not logged";

        before = failuresLogged();
        cancelAsItBegins = true;
        co_await showAndClick([&] { controller->viewModel()->select(profile.id); });
        cancelAsItBegins = false;
        EXPECT_EQ(begun, 2) << "the restore started";
        // Without this an empty log would prove little, because the cancellation might never have
        // taken place.
        EXPECT_TRUE(cancelledInside);
        EXPECT_TRUE(restorer->currentRestore() &&
                    restorer->currentRestore()->progress->phase() == WorkspaceRestoreProgress::Phase::cancelled);
        EXPECT_FALSE(restorer->isRestoring());
        EXPECT_EQ(failuresLogged() - before, 0) << "a cancelled restore is not logged";

        before = failuresLogged();
        // Calls the handler directly with a profile that was never put in the store, standing for
        // one deleted between the click and the restore.
        co_await showAndClick([&] { controller->handleSelectedProfileChange(emptyProfile("Deleted meanwhile")); });
        EXPECT_EQ(failuresLogged() - before, 1) << "a profile no longer stored fails, and says so";
    });
    // The observer refers to locals of this test, so it must be gone before they are.
    Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    WorkspaceStore::setRestorerFactory({});
}

} // namespace WorkspacePreviewWindowControllerTests
