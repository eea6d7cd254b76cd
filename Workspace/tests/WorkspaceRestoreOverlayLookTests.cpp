#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreContainerView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreHostingView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayViewTesting.hpp"

#include <QFontMetricsF>

#include <functional>

namespace WorkspaceRestoreOverlayLookTests {

using namespace RestoreOverlayTesting;
using Concurrency::Task;
using Workspace::WorkspaceRestoreWindowController;

// The overlay on the first display of the restorer's Mac, probed in its panel's picture.
class OverlayLookTest : public OverlayViewFixture {
protected:
    static std::string firstDisplay() { return WindowTools::displayIdentifier(*NSScreen::screens().at(0)); }
    static Workspace::WorkspaceRestoreStatusView* card(const Workspace::WorkspaceRestorePanel& panel) {
        auto* container = dynamic_cast<Workspace::WorkspaceRestoreContainerView*>(NSWindowContentView(panel));
        auto* hosting = dynamic_cast<Workspace::WorkspaceRestoreHostingView*>(container->hostingView());
        return dynamic_cast<Workspace::WorkspaceRestoreStatusView*>(hosting->rootView());
    }
    // A box of the card in the picture's pixels (the card fills its borderless panel).
    static QRect pixels(const QRectF& box, double scale) {
        return QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect();
    }
    static int lightness(const QImage& picture, QPointF point, double scale) {
        return picture.pixelColor((point * scale).toPoint()).lightness();
    }
};

using WorkspaceRestoreStatusViewLook = OverlayLookTest;
using WorkspaceRestoreAppGridViewLook = OverlayLookTest;

// Both placeholders are drawn at their light weight: the card's "display" when its display has nothing to
// restore, the grid's "app.background.dotted" when no desktop has begun. Faint over the glow's bands, their strokes
// are measured loosely, still far nearer the light weight than the regular one.
TEST_F(WorkspaceRestoreStatusViewLook, ThePlaceholdersAreLight) {
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        constexpr double scale = 2;
        // A failure with no window anywhere: one card, without rows.
        auto failed = overlayActivity({}, Phase::failed);
        restorer->setCurrentRestore(failed);
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle(0.5);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        auto panel = controller->panels().begin()->second;
        auto* status = card(*panel);
        CO_ASSERT_TRUE(status != nullptr && status->grid() == nullptr);
        {
            const QImage picture = NSWindowImage(*panel, scale);
            const QRectF symbol = status->placeholderSymbolRect();
            const QRect box = pixels(symbol.adjusted(-2, -2, 2, 2), scale);
            const QColor ground = picture.pixelColor(box.left() - 4, box.center().y());
            EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box, ground, "display", symbol.width(),
                                                      SwiftUI::FontWeight::light, scale, 0.35));
        }

        // Rows on this display, none begun, the restore not under way: the grid shows its placeholder.
        auto waiting = overlayActivity({overlayRow(2, firstDisplay())}, Phase::idle);
        restorer->setCurrentRestore(waiting);
        co_await settle(0.5);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        panel = controller->panels().begin()->second;
        status = card(*panel);
        CO_ASSERT_TRUE(status != nullptr && status->grid() != nullptr);
        auto* grid = status->grid();
        const double side = 51;
        const QPointF centre = grid->mapTo(status, QPointF(grid->width() / 2.0, grid->height() / 2.0));
        const QImage picture = NSWindowImage(*panel, scale);
        const QRect box = pixels(QRectF(centre - QPointF(side / 2 + 2, side / 2 + 2), QSizeF(side + 4, side + 4)),
                                 scale);
        const QColor ground = picture.pixelColor(box.left() - 4, box.center().y());
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box, ground, "app.background.dotted", side,
                                                  SwiftUI::FontWeight::light, scale, 0.35));
    });
}

// The running title is the application last begun: a long name takes two lines and the height they need, a
// short one a single line.
TEST_F(WorkspaceRestoreStatusViewLook, TheRunningTitleTakesUpToTwoLines) {
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        constexpr double scale = 2;
        auto row = overlayRow(2, firstDisplay(), BindingPhase::pending, true, 1);
        row.windows[0].appName = "An Application With A Name Long Enough To Need A Second Line Of The Card";
        row.windows[0].entryOrder = 1;
        auto activity = overlayActivity({row});
        restorer->setCurrentRestore(activity);
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle(0.5);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        auto panel = controller->panels().begin()->second;
        auto* status = card(*panel);
        CO_ASSERT_TRUE(status != nullptr);
        const auto metrics = Workspace::WorkspaceRestoreStatusModel::metrics(status->width(), status->height());
        QFont running = status->font();
        running.setPixelSize(static_cast<int>(metrics.runningTitleSize));
        running.setWeight(QFont::Medium);
        const double line = QFontMetricsF(running).lineSpacing();
        EXPECT_EQ(status->shownRunningLines().title, row.windows[0].appName);
        EXPECT_DOUBLE_EQ(status->runningTitleHeight(), 2 * line);
        const QImage picture = NSWindowImage(*panel, scale);
        const QRectF title = status->runningTitleRect();
        const QColor ground = picture.pixelColor(pixels(title, scale).topLeft() - QPoint(4, 0));
        // Ink on both lines.
        for (const QRectF band : {QRectF(title.left(), title.top(), title.width(), line),
                                  QRectF(title.left(), title.top() + line, title.width(), line)}) {
            EXPECT_GT(SymbolPictures::inkArea(picture, pixels(band, scale), ground), 50);
        }

        row.windows[0].appName = "Mail";
        activity.progress->setBindings({row});
        co_await settle(0.5);
        EXPECT_DOUBLE_EQ(status->runningTitleHeight(), line);
    });
}

// The active rail glows as a blurred shadow without offset: its light fades gradually away from the rail, below
// it as above.
TEST_F(WorkspaceRestoreAppGridViewLook, TheActiveRailsGlowIsABlurredShadow) {
    run([&]() -> Task<void> {
        constexpr double scale = 2;
        auto row = overlayRow(2, firstDisplay(), BindingPhase::pending, true, 1);
        // Begun: the sweep has stopped, the glow stands at 45 % with radius 6.
        row.windows[0].entryOrder = 1;
        restorer->setCurrentRestore(overlayActivity({row}));
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        co_await settle(1.5);
        CO_ASSERT_EQ(controller->panels().size(), 1u);
        auto panel = controller->panels().begin()->second;
        auto* status = card(*panel);
        CO_ASSERT_TRUE(status != nullptr && status->grid() != nullptr);
        auto* grid = status->grid();
        const auto placement = grid->presentedPlacement(row.id);
        CO_ASSERT_TRUE(placement.has_value());
        const auto& metrics = placement->metrics;
        const double lines = metrics.iconSize * static_cast<double>(metrics.lineCount) +
                             metrics.spacing * static_cast<double>(std::max<std::int64_t>(metrics.lineCount - 1, 0));
        const double railBottom =
            placement->center.y + placement->scale * (-metrics.height() / 2 + lines + metrics.railGap + metrics.railHeight);
        const QPointF below = grid->mapTo(status, QPointF(placement->center.x, railBottom));
        const QImage picture = NSWindowImage(*panel, scale);
        // A step at a time away from the rail the light falls, until the backdrop alone shows.
        int previous = 256;
        for (const double away : {1.0, 3.0, 4.5}) {
            const int light = lightness(picture, below + QPointF(0, away), scale);
            EXPECT_LT(light, previous) << away;
            previous = light;
        }
        EXPECT_GT(previous, lightness(picture, below + QPointF(0, 12), scale) + 1);
    });
}

using WorkspaceRestoreWindowControllerLook = OverlayLookTest;

// Every fade shows in the panel's own picture: half way through, the picture holds the share of what it showed
// that the content's opacity says, and the panel itself stays opaque.
TEST_F(WorkspaceRestoreWindowControllerLook, EveryFadeShowsInThePanelsPicture) {
    struct Case {
        const char* name;
        bool reduceMotion;
        // Ends the run the way that dismisses it.
        std::function<void(const Workspace::WorkspaceRestoreActivity&)> end;
        double duration;
    };
    const std::vector<Case> cases{
        {"the status no longer wanted", false,
         [](const Workspace::WorkspaceRestoreActivity& activity) { activity.progress->setShouldPresentStatus(false); },
         0.3},
        {"a clean finish under reduce motion", true,
         [](const Workspace::WorkspaceRestoreActivity& activity) {
             activity.progress->setResult(overlayResult(Workspace::WorkspaceRestoreResultStatus::completed));
             activity.progress->setPhase(Phase::finished);
         },
         0.2},
        {"a cancellation under reduce motion", true,
         [](const Workspace::WorkspaceRestoreActivity& activity) { activity.progress->setPhase(Phase::cancelled); },
         0.2},
    };
    const auto coverage = [](const QImage& picture) {
        double total = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                total += qAlpha(row[x]);
            }
        }
        return total;
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        machine->setReduceMotion(each.reduceMotion);
        run([&]() -> Task<void> {
            auto activity = overlayActivity({overlayRow(2, firstDisplay(), BindingPhase::pending, true, 1)});
            restorer->setCurrentRestore(activity);
            auto controller = WorkspaceRestoreWindowController::make(restorer);
            co_await settle(0.5);
            CO_ASSERT_EQ(controller->panels().size(), 1u);
            auto panel = controller->panels().begin()->second;
            const double shown = coverage(NSWindowImage(*panel, 1));
            each.end(activity);
            co_await settle(each.duration / 2);
            auto* container = dynamic_cast<Workspace::WorkspaceRestoreContainerView*>(NSWindowContentView(*panel));
            CO_ASSERT_TRUE(container != nullptr);
            EXPECT_FALSE(container->dismissalState()->irisDuration());
            const double opacity = std::get<double>(container->layer()->presentationValueForKey("opacity"));
            EXPECT_GT(opacity, 0.2);
            EXPECT_LT(opacity, 0.8);
            EXPECT_NEAR(coverage(NSWindowImage(*panel, 1)) / shown, opacity, 0.05);
            EXPECT_EQ(panel->alphaValue(), 1);
            co_await settle(each.duration / 2 + 0.05);
            EXPECT_TRUE(controller->panels().empty());
        });
    }
}

} // namespace WorkspaceRestoreOverlayLookTests
