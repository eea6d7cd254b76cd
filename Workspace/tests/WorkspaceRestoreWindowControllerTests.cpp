#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreIrisKeyframes.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreContainerView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreHostingView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/tests/RestoreOverlay/OverlayClickTesting.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayViewTesting.hpp"

#include <QPushButton>

namespace WorkspaceRestoreWindowControllerTests {

using namespace RestoreOverlayTesting;
using Workspace::WorkspaceRestoreWindowController;
using Concurrency::Task;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Severity = Workspace::WorkspaceRestoreIssueSeverity;
using Keyframes = Workspace::WorkspaceRestoreIrisKeyframes;

// The real restorer on a simulated Mac with two displays ("DISPLAY-A" at the left, "DISPLAY-B"), an editor
// window "Front" on the first; the tests publish a run on the restorer as a restore does and drive its progress.
class OverlayControllerTest : public OverlayViewFixture {
protected:
    static std::string screenIdentifier(std::size_t index) {
        return WindowTools::displayIdentifier(*NSScreen::screens().at(index));
    }

    // A run with rows of windows on the given screens, published on the restorer.
    Workspace::WorkspaceRestoreActivity publish(std::vector<std::size_t> screens, Phase phase = Phase::restoring) {
        std::vector<Binding> rows;
        for (auto index : screens) {
            rows.push_back(overlayRow(2, screenIdentifier(index), BindingPhase::pending, true, 1));
        }
        auto activity = overlayActivity(std::move(rows), phase);
        restorer->setCurrentRestore(activity);
        return activity;
    }

    static void finish(const Workspace::WorkspaceRestoreActivity& activity, Phase phase,
                       std::optional<Workspace::WorkspaceRestoreResult> result = std::nullopt) {
        activity.progress->setResult(std::move(result));
        activity.progress->setPhase(phase);
    }

    static Workspace::WorkspaceRestoreContainerView* container(const Workspace::WorkspaceRestorePanel& panel) {
        return dynamic_cast<Workspace::WorkspaceRestoreContainerView*>(NSWindowContentView(panel));
    }
    static Workspace::WorkspaceRestoreStatusView* card(const Workspace::WorkspaceRestorePanel& panel) {
        auto* hosting = dynamic_cast<Workspace::WorkspaceRestoreHostingView*>(container(panel)->hostingView());
        return dynamic_cast<Workspace::WorkspaceRestoreStatusView*>(hosting->rootView());
    }
    bool onScreen(const NSWindow& window) const {
        return machine->isWindowOnScreen(static_cast<Simulator::WindowID>(window.windowNumber()));
    }
    // The window-server point at the middle of the card's Close button.
    CGPoint closeButtonPoint(const Workspace::WorkspaceRestorePanel& panel) const {
        auto* close = card(panel)->closeButton();
        const auto centre = close->mapTo(container(panel), close->rect().center());
        const auto bounds = machine->windowServerRect(panel.frame());
        return CGPointMake(bounds.origin.x + centre.x(), bounds.origin.y + centre.y());
    }
    // Where a click at a window-server point goes.
    std::optional<Simulator::WindowID> clickAt(CGPoint point) {
        return RestoreOverlayTesting::overlayClickTarget(*machine, point);
    }
    // The panel's picture as the viewer draws it: its alpha at a point of the panel.
    static int alphaAt(const QImage& picture, QPoint point) { return picture.pixelColor(point).alpha(); }
    // All the alpha a panel's picture holds.
    static double coverage(const QImage& picture) {
        double total = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                total += qAlpha(row[x]);
            }
        }
        return total;
    }
    Simulator::WindowID frontWindow() const {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == "Front") {
                return window.id;
            }
        }
        return 0;
    }
};

using WorkspaceRestoreWindowControllerOnMac = OverlayControllerTest;

TEST_F(WorkspaceRestoreWindowControllerOnMac, PanelsCoverTheDisplaysWithWindowsAndTheIrisTakesThemAfterACleanFinish) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        auto panel = controller->panels().begin()->second;
        EXPECT_EQ(panel->level(), 1000);
        EXPECT_EQ(panel->collectionBehavior(), 336u);
        EXPECT_TRUE(panel->styleMask() & NSWindowStyleMaskNonactivatingPanel);
        EXPECT_FALSE(panel->canBecomeKeyWindow());
        EXPECT_FALSE(panel->ignoresMouseEvents());
        EXPECT_TRUE(onScreen(*panel));
        EXPECT_EQ(panel->frame().size.width, NSScreen::screens()[0]->frame().size.width);
        EXPECT_EQ(panel->displayIdentifier, screenIdentifier(0));
        auto* firstCard = card(*panel);

        // A phase change keeps the card and its state.
        activity.progress->setPhase(Phase::applyingLayouts);
        co_await settle();
        EXPECT_EQ(card(*panel), firstCard);

        finish(activity, Phase::finished, overlayResult(Status::completed));
        co_await settle();
        EXPECT_TRUE(panel->ignoresMouseEvents());
        EXPECT_EQ(container(*panel)->dismissalState()->irisDuration(), std::optional(0.8));
        auto hosting = container(*panel)->hostingView()->layer();
        CO_ASSERT_TRUE(hosting->mask());
        EXPECT_TRUE(hosting->mask()->animationForKey(Keyframes::maskAnimationKey));
        EXPECT_TRUE(hosting->animationForKey(Keyframes::opacityAnimationKey));
        const QPoint centre(720, 450), edge(4, 450);
        const QImage before = NSWindowImage(*panel, 1);
        before.save(QString::fromStdString(outputPath("RestoreOverlay-iris-start.png")));
        EXPECT_GT(alphaAt(before, centre), 0);
        // Half way the layer is still mostly there; the iris runs on the hosting layer, not the panel.
        co_await settle(0.4);
        // In the window's picture the hole has opened: the card's centre shows what lies behind the panel, while
        // the overlay still covers the display's edges.
        const QImage middle = NSWindowImage(*panel, 1);
        middle.save(QString::fromStdString(outputPath("RestoreOverlay-mid-iris.png")));
        EXPECT_EQ(alphaAt(middle, centre), 0);
        EXPECT_GT(alphaAt(middle, edge), 0);
        EXPECT_NEAR(std::get<double>(hosting->presentationValueForKey("opacity")), 0.8264, 0.02);
        // The mask's group runs its colours and locations on the same clock: the hole is half open.
        const auto locations = std::get<std::vector<double>>(hosting->mask()->presentationValueForKey("locations"));
        CO_ASSERT_EQ(locations.size(), 3u);
        EXPECT_NEAR(locations[0], 0.2463, 0.02);
        EXPECT_NEAR(locations[2], 0.5, 0.03);
        EXPECT_EQ(panel->alphaValue(), 1);
        EXPECT_EQ(controller->panels().size(), 1u);
        co_await settle(0.4);
        EXPECT_TRUE(controller->panels().empty());
        EXPECT_FALSE(onScreen(*panel));
        EXPECT_FALSE(container(*panel)->dismissalState()->irisDuration());
        EXPECT_FALSE(hosting->mask());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, ReduceMotionFadesOverAFifthOfASecond) {
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        finish(activity, Phase::cancelled);
        co_await settle();
        EXPECT_FALSE(container(*panel)->dismissalState()->irisDuration());
        EXPECT_FALSE(container(*panel)->hostingView()->layer()->mask());
        co_await settle(0.19);
        EXPECT_EQ(controller->panels().size(), 1u);
        co_await settle(0.02);
        EXPECT_TRUE(controller->panels().empty());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, AFailureStaysUntilARealClickOnClose) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        finish(activity, Phase::failed);
        co_await settle(5);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        EXPECT_FALSE(panel->ignoresMouseEvents());
        auto* close = card(*panel)->closeButton();
        CO_ASSERT_TRUE(close->isVisible());
        EXPECT_FALSE(panel->isKeyWindow());

        EXPECT_EQ(clickAt(closeButtonPoint(*panel)),
                  std::optional(static_cast<Simulator::WindowID>(panel->windowNumber())));
        co_await settle();
        EXPECT_FALSE(controller->presentedActivityID());
        EXPECT_TRUE(panel->ignoresMouseEvents());
        // A fade of the content, not an iris.
        EXPECT_FALSE(container(*panel)->dismissalState()->irisDuration());
        const double shown = coverage(NSWindowImage(*panel, 1));
        co_await settle(0.15);
        const double opacity = std::get<double>(container(*panel)->layer()->presentationValueForKey("opacity"));
        EXPECT_GT(opacity, 0);
        EXPECT_LT(opacity, 1);
        // The whole card fades with the content's layer, in the picture the viewer draws: half way it holds that
        // share of what it showed.
        EXPECT_NEAR(coverage(NSWindowImage(*panel, 1)) / shown, opacity, 0.05);
        EXPECT_EQ(panel->alphaValue(), 1);
        co_await settle(0.16);
        EXPECT_TRUE(controller->panels().empty());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, WarningsStayAndCloseTakesThemWithTheIris) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        finish(activity, Phase::finished, overlayResult(Status::warning, {overlayIssue(Severity::warning, "slow")}));
        co_await settle(2);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        card(*panel)->closeButton()->click();
        card(*panel)->closeButton()->click();
        co_await settle();
        EXPECT_EQ(container(*panel)->dismissalState()->irisDuration(), std::optional(0.8));
        co_await settle(0.81);
        EXPECT_TRUE(controller->panels().empty());
    });
}

// The outcome's pill in the panel's picture: its symbol, in the accent colour, at the tier's pill size and
// medium.
TEST_F(WorkspaceRestoreWindowControllerOnMac, ThePillsSymbolIsDrawnAtItsWeight) {
    // Without motion the pill's symbol stands at its full size.
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        finish(activity, Phase::failed);
        co_await settle(1);
        auto* status = card(*panel);
        CO_ASSERT_TRUE(status != nullptr);
        constexpr double scale = 2;
        const QImage picture = NSWindowImage(*panel, scale);
        const QColor accent = Workspace::RestoreOverlayPainting::overlayQColor(status->model().accentColor());
        // The symbol's ink is the accent itself, away from the edges' glow; the capsule carries it faintly.
        QRect ink;
        const QRect middle = picture.rect().adjusted(picture.width() / 4, picture.height() / 4,
                                                     -picture.width() / 4, -picture.height() / 6);
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                if (SymbolPictures::colourDistance(picture.pixelColor(x, y), accent) <= 6) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        CO_ASSERT_TRUE(!ink.isEmpty());
        const auto metrics = Workspace::WorkspaceRestoreStatusModel::metrics(panel->frame().size.width,
                                                                             panel->frame().size.height);
        const QRect box = ink.adjusted(-3, -3, 3, 3);
        EXPECT_LE(box.width(), metrics.pillSymbolSize * scale + 6) << "the symbol alone";
        // The pill lays its symbol at a fraction of a pixel, a little softened; a smaller one stretched to
        // the size is softened more.
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box,
                                                  picture.pixelColor(box.left() - 2, box.center().y()),
                                                  status->model().statusSymbolName(), metrics.pillSymbolSize,
                                                  SwiftUI::FontWeight::medium, scale, 0.06));
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, ShouldPresentStatusDecidesWhenTheOverlayShows) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        activity.progress->setShouldPresentStatus(false);
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        EXPECT_TRUE(controller->panels().empty());
        EXPECT_FALSE(controller->fingerprint().observedActivityID);
        activity.progress->setShouldPresentStatus(true);
        co_await settle();
        EXPECT_EQ(controller->panels().size(), 1u);
        activity.progress->setShouldPresentStatus(false);
        co_await settle(0.31);
        EXPECT_TRUE(controller->panels().empty());
        activity.progress->setShouldPresentStatus(true);
        co_await settle();
        EXPECT_TRUE(controller->panels().empty());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, ARestoreStartedDuringADismissalTakesThePanels) {
    run([&]() -> Task<void> {
        auto first = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        finish(first, Phase::finished, overlayResult(Status::completed));
        co_await settle(0.4);
        EXPECT_TRUE(controller->isDismissing());
        auto second = publish({0});
        co_await settle();
        EXPECT_EQ(controller->presentedActivityID(), std::optional(second.id));
        EXPECT_FALSE(controller->isDismissing());
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        EXPECT_EQ(controller->panels().begin()->second, panel);
        EXPECT_EQ(card(*panel)->activityID(), second.id);
        EXPECT_FALSE(panel->ignoresMouseEvents());
        co_await settle(1);
        EXPECT_EQ(controller->panels().size(), 1u);
        EXPECT_TRUE(onScreen(*panel));
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, PanelsFollowTheScreens) {
    run([&]() -> Task<void> {
        publish({0, 1});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        CO_ASSERT_EQ(controller->panels().size(), 2u);
        const auto second = machine->displays().at(1);
        machine->disconnectDisplay(second.id);
        co_await settle(0.1);
        EXPECT_EQ(controller->panels().size(), 1u);
        Simulator::DisplaySpec spec;
        spec.bounds = second.bounds;
        spec.uuid = second.uuid;
        machine->connectDisplay(spec);
        co_await settle(0.1);
        EXPECT_EQ(controller->panels().size(), 2u);
        for (const auto& [number, panel] : controller->panels()) {
            EXPECT_TRUE(onScreen(*panel));
        }
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, WithoutATargetOnlyAnOutcomeToAcknowledgeShowsOneCard) {
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(2, "DISPLAY-GONE")});
        restorer->setCurrentRestore(activity);
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        EXPECT_TRUE(controller->panels().empty());
        EXPECT_EQ(controller->presentedActivityID(), std::optional(activity.id));
        finish(activity, Phase::failed);
        co_await settle();
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        const auto& panel = *controller->panels().begin()->second;
        EXPECT_FALSE(panel.displayIdentifier);
        EXPECT_EQ(panel.frame().origin.x, NSScreen::mainScreen()->frame().origin.x);

        // Two dismissals at once run one.
        controller->beginDismissal(activity.id, false);
        controller->beginDismissal(activity.id, true);
        co_await settle();
        EXPECT_FALSE(container(panel)->dismissalState()->irisDuration());
        co_await settle(0.31);
        EXPECT_TRUE(controller->panels().empty());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, PanelsStayOverADesktopSwitchAndAFailedJoinIsLogged) {
    const std::string failure = "Workspace restore overlay could not join its persistent Space";
    const auto loggedBefore = logged(failure);
    run([&]() -> Task<void> {
        // The window server cannot make the overlay desktop: the panel shows anyway, on the current desktop.
        machine->skyLight().failNextCall("SLSSpaceCreate");
        publish({0});
        auto failed = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        CO_ASSERT_EQ(failed->panels().size(), 1u);
        EXPECT_TRUE(onScreen(*failed->panels().begin()->second));
        EXPECT_EQ(logged(failure), loggedBefore + 1);
        failed.reset();

        publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        auto panel = controller->panels().begin()->second;
        const auto display = machine->displays().at(0).id;
        machine->switchToSpace(machine->spaces(display).at(1).id);
        co_await settle(1);
        EXPECT_EQ(machine->currentSpace(display), std::optional(machine->spaces(display).at(1).id));
        EXPECT_TRUE(onScreen(*panel));
        EXPECT_EQ(logged(failure), loggedBefore + 1);
    });
}

// While a restore runs, the panels catch every click; a stalled restore must not lock the user out.
TEST_F(WorkspaceRestoreWindowControllerOnMac, LockOutClicksLandOnTheOverlayWhileTheRestoreRuns) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        EXPECT_EQ(clickAt(CGPointMake(200, 200)), std::optional(static_cast<Simulator::WindowID>(panel->windowNumber())));
        // Progress that keeps moving keeps the overlay in place past 30 s.
        for (int step = 0; step < 4; ++step) {
            co_await settle(10);
            auto rows = activity.progress->bindings();
            rows[0].windows[0].entryOrder = step;
            activity.progress->setBindings(rows);
        }
        co_await settle(1);
        EXPECT_FALSE(controller->lockOutReleased());
        EXPECT_EQ(clickAt(CGPointMake(200, 200)), std::optional(static_cast<Simulator::WindowID>(panel->windowNumber())));
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, LockOutThirtySecondsWithoutProgressLetClicksThrough) {
    run([&]() -> Task<void> {
        publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        // A hung application: the restore waits out its messaging timeouts, the progress does not move.
        co_await settle(29.5);
        EXPECT_FALSE(controller->lockOutReleased());
        co_await settle(0.6);
        EXPECT_TRUE(controller->lockOutReleased());
        EXPECT_FALSE(controller->hasEscapeMonitor());
        EXPECT_FALSE(controller->hasStallWatch());
        EXPECT_EQ(clickAt(CGPointMake(200, 200)), std::optional(frontWindow()));
        // The card stays up and the restore goes on.
        EXPECT_EQ(controller->panels().size(), 1u);
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, LockOutEscapeLetsClicksThroughAtOnceAndCloseStillWorks) {
    run([&]() -> Task<void> {
        auto activity = publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        EXPECT_TRUE(controller->hasEscapeMonitor());
        machine->keyboard().typeKey(NSKeyCode::escape);
        co_await settle();
        EXPECT_TRUE(controller->lockOutReleased());
        EXPECT_TRUE(panel->ignoresMouseEvents());
        EXPECT_EQ(clickAt(CGPointMake(200, 200)), std::optional(frontWindow()));

        // An end to acknowledge catches clicks again, so Close works.
        finish(activity, Phase::failed);
        co_await nextFrame();
        EXPECT_FALSE(panel->ignoresMouseEvents());
        machine->input().click(closeButtonPoint(*panel));
        co_await settle();
        EXPECT_FALSE(controller->presentedActivityID());
        co_await settle(0.31);
        EXPECT_TRUE(controller->panels().empty());
    });
}

TEST_F(WorkspaceRestoreWindowControllerOnMac, GoingAwayOrdersThePanelsOut) {
    run([&]() -> Task<void> {
        publish({0});
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle();
        auto panel = controller->panels().begin()->second;
        controller.reset();
        co_await settle(1);
        EXPECT_FALSE(onScreen(*panel));
    });
}

} // namespace WorkspaceRestoreWindowControllerTests
