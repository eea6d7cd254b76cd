#include "BorderBeamKit/Views/BorderBeam.hpp"
#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayViewTesting.hpp"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace WorkspaceRestoreOverlayMotionViewTests {

using namespace RestoreOverlayTesting;
using Concurrency::Task;
using Grid = Workspace::WorkspaceRestoreAppGridView;
using Icon = Workspace::WorkspaceRestoreAppIconView;
using Card = Workspace::WorkspaceRestoreStatusView;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Severity = Workspace::WorkspaceRestoreIssueSeverity;
namespace Motion = Workspace::WorkspaceRestoreOverlayMotion;

class OverlayMotionTest : public OverlayViewFixture {
protected:
    static Grid::Inputs gridInputs(std::vector<Binding> rows, bool reduceMotion = false) {
        return overlayGridInputs(std::move(rows), reduceMotion);
    }
    static double now() { return CACurrentMediaTime(); }
    // Shown without a screen, so its children get their sizes as on a panel.
    static void showOffscreen(QWidget& view, int width, int height) {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(width, height);
        view.show();
    }
};

using WorkspaceRestoreStatusViewMotion = OverlayMotionTest;
using WorkspaceRestoreAppGridViewMotion = OverlayMotionTest;
using WorkspaceRestoreAppIconViewMotion = OverlayMotionTest;

TEST_F(WorkspaceRestoreStatusViewMotion, TheEndSpringsTheStatusBlockThenThePillSymbolOnTheAnimationClock) {
    run([&]() -> Task<void> {
        auto row = overlayRow(2, "d", BindingPhase::pending, true);
        row.windows[0].entryOrder = 1;
        auto activity = overlayActivity({row});
        Card card(activity, "d", [] {});
        showOffscreen(card, 1440, 900);
        co_await settle();
        EXPECT_FALSE(card.hasMotionTimer());
        EXPECT_EQ(card.statusBlockMotion().value(now()), 0);
        EXPECT_EQ(card.pillSymbolMotion().value(now()), Motion::pillSymbolRunningScale);

        // The title follows the next application with a 0.22 s cross-fade.
        auto rows = activity.progress->bindings();
        rows[0].windows[1].entryOrder = 2;
        activity.progress->setBindings(rows);
        co_await nextFrame();
        EXPECT_EQ(card.titleLineMotion().timing(), Motion::Timing::of(Motion::lineCrossFade()));
        EXPECT_TRUE(card.hasMotionTimer());
        co_await settle(0.1);
        EXPECT_GT(card.titleLineMotion().value(now()), 0.3);
        EXPECT_LT(card.titleLineMotion().value(now()), 0.7);
        // The text line did not change: it does not fade.
        EXPECT_EQ(card.textLineMotion().value(now()), 1);
        co_await settle(0.2);
        EXPECT_EQ(card.titleLineMotion().value(now()), 1);

        activity.progress->setResult(overlayResult(Status::completed));
        activity.progress->setPhase(Phase::finished);
        co_await nextFrame();
        EXPECT_EQ(card.statusBlockMotion().timing(), Motion::Timing::of(Motion::statusBlockSpring));
        EXPECT_EQ(card.pillSymbolMotion().timing(), Motion::Timing::of(Motion::pillSymbolSpring, 0.06));
        EXPECT_TRUE(card.hasMotionTimer());
        // 0.04 s in: the block is on its way, the pill symbol still waits for its delay.
        co_await settle(0.04);
        const auto early = card.statusBlockFrame();
        EXPECT_GT(early.outcomeOpacity, 0);
        EXPECT_LT(early.outcomeOpacity, 1);
        EXPECT_GT(early.runningOffset, -8);
        EXPECT_LT(early.runningOffset, 0);
        EXPECT_EQ(card.pillSymbolMotion().value(now()), Motion::pillSymbolRunningScale);
        co_await settle(0.1);
        EXPECT_GT(card.pillSymbolMotion().value(now()), Motion::pillSymbolRunningScale);
        // At rest: the outcome in full, every animation's timer gone.
        co_await settle(1);
        const auto rest = card.statusBlockFrame();
        EXPECT_EQ(rest.outcomeOpacity, 1);
        EXPECT_EQ(rest.runningOpacity, 0);
        EXPECT_EQ(card.pillSymbolMotion().value(now()), 1);
        EXPECT_FALSE(card.hasMotionTimer());
    });
}

TEST_F(WorkspaceRestoreStatusViewMotion, UnderReduceMotionTheEndIsACrossFadeWithoutMovementOrTimer) {
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(2, "d", BindingPhase::pending, true)});
        Card card(activity, "d", [] {});
        showOffscreen(card, 1440, 900);
        co_await settle();
        EXPECT_EQ(card.pillSymbolMotion().value(now()), 1);
        activity.progress->setPhase(Phase::failed);
        co_await nextFrame();
        EXPECT_FALSE(card.hasMotionTimer());
        const auto frame = card.statusBlockFrame();
        EXPECT_EQ(frame.outcomeOpacity, 1);
        EXPECT_EQ(frame.outcomeOffset, 0);
        EXPECT_EQ(frame.outcomeScale, 1);
        EXPECT_EQ(card.closeButtonMotion().value(now()), 1);
    });
}

TEST_F(WorkspaceRestoreStatusViewMotion, CloseComesFromBelowAndALongDetailScrolls) {
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(2, "d", BindingPhase::pending, true)});
        Card card(activity, "d", [] {});
        showOffscreen(card, 1440, 900);
        co_await settle();
        EXPECT_FALSE(card.detailScrollView()->isVisibleTo(&card));
        std::vector<Workspace::WorkspaceRestoreIssue> issues;
        for (int index = 0; index < 30; ++index) {
            issues.push_back(overlayIssue(Severity::error, "Window " + std::to_string(index) + " could not be placed"));
        }
        // Markup in a message is text.
        issues.push_back(overlayIssue(Severity::error, "<b>Mail</b> & Co"));
        activity.progress->setResult(overlayResult(Status::partiallyCompleted, issues));
        activity.progress->setPhase(Phase::finished);
        co_await nextFrame();
        CO_ASSERT_TRUE(card.closeButton()->isVisibleTo(&card));
        const int risingTop = card.closeButton()->y();
        co_await settle(0.1);
        EXPECT_GT(card.closeButtonMotion().value(now()), 0);
        co_await settle(1);
        EXPECT_EQ(card.closeButtonMotion().value(now()), 1);
        // It came up by its own 6 points and the outcome block's 10.
        EXPECT_NEAR(risingTop - card.closeButton()->y(), Motion::closeButtonInsertionOffset + 10, 1);
        // Thirty error lines do not fit 110 points: the detail scrolls, and its text can be selected.
        CO_ASSERT_TRUE(card.detailScrollView()->isVisibleTo(&card));
        EXPECT_LE(card.detailScrollView()->height(), 110);
        EXPECT_GT(card.detailScrollView()->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(card.detailLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The text as it is, one issue a line, lines 2 points apart. (The plain text gives each line break as "\n".)
        QTextDocument shown;
        shown.setHtml(card.detailLabel()->text());
        EXPECT_EQ(shown.blockCount(), 1);
        EXPECT_EQ(shown.toPlainText().count(QLatin1Char('\n')) + 1, 31);
        EXPECT_NE(shown.toPlainText().indexOf("Window 29 could not be placed"), -1);
        EXPECT_NE(shown.toPlainText().indexOf("<b>Mail</b> & Co"), -1);
        QLabel plain;
        plain.setFont(card.detailLabel()->font());
        plain.setWordWrap(true);
        plain.setTextFormat(Qt::PlainText);
        plain.setText(shown.toPlainText());
        const int width = card.detailLabel()->width();
        const int spaced = card.detailLabel()->heightForWidth(width) - plain.heightForWidth(width);
        EXPECT_GE(spaced, Card::detailLineSpacing * 30);
        EXPECT_LE(spaced, Card::detailLineSpacing * 31 + 1);
        // Below the detail, not over it.
        EXPECT_GE(card.closeButton()->y(), card.detailScrollView()->geometry().bottom());
        render(card, "RestoreOverlay-failed-long-detail.png");
    });
}

// The running and the outcome block pass through a 3-point blur as they cross: half way, no sharp edge is left in
// the status area, while its text is still there to see.
TEST_F(WorkspaceRestoreStatusViewMotion, TheBlocksAreBlurredWhileTheyCross) {
    run([&]() -> Task<void> {
        auto row = overlayRow(2, "d", BindingPhase::pending, true);
        row.windows[0].entryOrder = 1;
        auto activity = overlayActivity({row});
        Card card(activity, "d", [] {});
        // The smallest regular card: less to draw at each frame.
        showOffscreen(card, 900, 650);
        co_await settle();
        CO_ASSERT_TRUE(card.gridScrollView()->isVisibleTo(&card));
        // The status area: 32 points below the grid, as wide as the status block.
        const int statusTop = card.gridScrollView()->geometry().bottom() + 1 + 32;
        const QRect area(900 / 2 - 320, statusTop - 12, 640, 80);
        // The sharpest step between neighbours against the brightest ink, on the red channel.
        const auto edges = [&](const QImage& picture) {
            int darkest = 255;
            int brightest = 0;
            int step = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x < area.right(); ++x) {
                    const int here = picture.pixelColor(x, y).red();
                    darkest = std::min(darkest, here);
                    brightest = std::max(brightest, here);
                    step = std::max(step, std::abs(picture.pixelColor(x + 1, y).red() - here));
                }
            }
            return std::pair(brightest - darkest, step);
        };
        const auto [runningInk, runningStep] = edges(render(card, "RestoreOverlay-running-sharp.png"));
        EXPECT_GT(runningStep, runningInk / 2) << "at rest the lines are sharp";

        activity.progress->setResult(overlayResult(Status::completed));
        activity.progress->setPhase(Phase::finished);
        co_await settle();
        for (int tick = 0; tick < 100 && card.statusBlockFrame().runningBlur < 1.6; ++tick) {
            co_await settle(0.008);
        }
        const auto frame = card.statusBlockFrame();
        CO_ASSERT_TRUE(frame.runningBlur >= 1.6 && frame.runningBlur < 2.4);
        EXPECT_GT(frame.outcomeBlur, 0.6);
        const auto [crossingInk, crossingStep] = edges(render(card, "RestoreOverlay-blocks-crossing.png"));
        EXPECT_GT(crossingInk, 25) << "both blocks show, faded";
        EXPECT_LT(crossingStep, crossingInk * 2 / 5) << "and blurred";
    });
}

// A long name takes two lines, shrunk as far as three quarters of the tier's size; nothing of it is cut. The Close
// button is bordered, of the large control size.
TEST_F(WorkspaceRestoreStatusViewMotion, ALongNameTakesTwoScaledLinesAndCloseIsLarge) {
    run([&]() -> Task<void> {
        const std::string name = "Quarterly planning with the design studio, the finance office and every "
                                 "regional sales team around the world";
        auto activity = overlayActivity({overlayRow(2, "d", BindingPhase::pending, true)}, Phase::restoring, name);
        Card card(activity, "d", [] {});
        showOffscreen(card, 800, 600);
        co_await settle();
        const auto metrics = Workspace::WorkspaceRestoreStatusModel::metrics(800, 600);
        const auto& title = card.shownTitleLayout();
        CO_ASSERT_EQ(title.lines.size(), 2u);
        EXPECT_LT(title.pixelSize, metrics.titleSize) << "shrunk";
        EXPECT_GE(title.pixelSize, metrics.titleSize * 0.75);
        EXPECT_EQ((title.lines[0] + " " + title.lines[1]).toStdString(), name) << "nothing cut";

        activity.progress->setPhase(Phase::failed);
        co_await settle(1);
        const QImage picture = render(card, "RestoreOverlay-long-title.png");
        // Rows of the title's white ink above the grid, in the middle of the card: two bands.
        const int gridTop = card.gridScrollView()->geometry().top();
        std::vector<int> inkRows;
        // (Below the beam along the top edge.)
        for (int y = 12; y < gridTop; ++y) {
            int white = 0;
            for (int x = 150; x < 650; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                white += pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200 ? 1 : 0;
            }
            if (white > 0) {
                inkRows.push_back(y);
            }
        }
        CO_ASSERT_TRUE(!inkRows.empty());
        int bands = 1;
        for (std::size_t index = 1; index < inkRows.size(); ++index) {
            bands += inkRows[index] > inkRows[index - 1] + 1 ? 1 : 0;
        }
        EXPECT_EQ(bands, 2) << "two lines of text";
        EXPECT_LE(inkRows.back() - inkRows.front() + 1, static_cast<int>(std::ceil(title.height())))
            << "within their box";
        EXPECT_LT(inkRows.back(), gridTop - 10) << "clear of the grid";

        auto* close = card.closeButton();
        CO_ASSERT_TRUE(close->isVisibleTo(&card));
        EXPECT_EQ(close->height(), Card::closeButtonHeight);
        EXPECT_GE(close->width(), 72);
        // The bezel: a light veil over the dark card, not a light platform button.
        const QRect button(close->mapTo(&card, QPoint(0, 0)), close->size());
        const QColor bezel = picture.pixelColor(button.left() + 4, button.center().y());
        const QColor beside = picture.pixelColor(button.left() - 6, button.center().y());
        EXPECT_LT(bezel.lightnessF(), 0.5);
        EXPECT_GT(bezel.lightness(), beside.lightness() + 8);
    });
}

TEST_F(WorkspaceRestoreStatusViewMotion, TheBackdropIsAMaterialAndTheBeamRunsOutsideTheCard) {
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(2, "d", BindingPhase::pending, true)});
        Card card(activity, "d", [] {});
        showOffscreen(card, 1440, 900);
        co_await settle();
        const auto settings = Workspace::WorkspaceRestoreEdgeGlow::backdropSettings();
        const auto& style = settings.effect.active;
        EXPECT_EQ(style.saturationFactor, 0.85);
        EXPECT_EQ(style.brightnessFactor, -0.08);
        EXPECT_EQ(style.blurRadius, 4);
        EXPECT_EQ(style.bleedAmount, 5);
        EXPECT_EQ(style.tintColor().alphaComponent(), 0.4);
        // Active or not, the same look.
        CO_ASSERT_TRUE(settings.effect.inactive.has_value());
        EXPECT_EQ(settings.effect.inactive->blurRadius, 4);
        EXPECT_EQ(settings.scale, 0.25);
        EXPECT_TRUE(settings.isWindowContentView);
        CO_ASSERT_TRUE(card.edgeGlow()->backdrop());
        EXPECT_EQ(card.edgeGlow()->backdrop()->blurRadius(), 4);
        EXPECT_EQ(card.edgeGlow()->backdrop()->geometry(), card.rect());

        const auto& beam = card.borderBeam()->parameters();
        EXPECT_EQ(beam.size, BorderBeamKit::BeamSize::pulseOutside);
        EXPECT_EQ(beam.colorVariant, BorderBeamKit::BeamColorVariant::mono);
        EXPECT_EQ(beam.theme, BorderBeamKit::BeamTheme::dark);
        EXPECT_EQ(beam.duration, 1.2);
        EXPECT_EQ(beam.borderRadius, 0);
        EXPECT_TRUE(beam.active);
        EXPECT_FALSE(beam.staticColors);
        // 2 % of the longer side (28.8 points) outside every edge.
        EXPECT_EQ(card.borderBeam()->geometry(), card.rect().adjusted(-28, -28, 28, 28));
        EXPECT_TRUE(card.borderBeam()->mounted());
        // Neither takes a click.
        EXPECT_TRUE(card.borderBeam()->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(card.edgeGlow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    });
}

TEST_F(WorkspaceRestoreAppGridViewMotion, ClustersSpringBetweenLayoutsSlideInAndFadeOut) {
    run([&]() -> Task<void> {
        auto first = overlayRow(3, "d", BindingPhase::pending, true);
        first.windows[0].entryOrder = 1;
        auto second = overlayRow(4, "d");
        Grid grid(gridInputs({first, second}));
        showOffscreen(grid, 820, 400);
        // The first showing does not move.
        EXPECT_EQ(grid.insertionMotion(first.id), nullptr);
        EXPECT_FALSE(grid.layoutMotion().isMoving(now()));
        const auto before = *grid.presentedPlacement(first.id);

        // The first desktop is done, the second begins: the first moves up small, the second comes in from the
        // right after 0.14 s.
        first.phase = BindingPhase::finished;
        second.hasStarted = true;
        second.windows[0].entryOrder = 2;
        grid.setInputs(gridInputs({first, second}));
        EXPECT_EQ(grid.layoutMotion().timing(), Motion::Timing::of(Motion::gridLayoutSpring));
        EXPECT_TRUE(grid.hasFrameTimer());
        const auto target = grid.layout().placements.at(first.id);
        co_await settle(0.1);
        const auto moving = *grid.presentedPlacement(first.id);
        EXPECT_LT(moving.center.y, before.center.y);
        EXPECT_GT(moving.center.y, target.center.y);
        CO_ASSERT_TRUE(grid.insertionMotion(second.id));
        EXPECT_EQ(grid.insertionMotion(second.id)->timing(), Motion::Timing::of(Motion::clusterInsertion(), 0.14));
        const auto entering = *grid.presentedPlacement(second.id);
        EXPECT_EQ(entering.opacity, 0);
        EXPECT_EQ(entering.center.x, grid.layout().placements.at(second.id).center.x + 22);
        co_await settle(0.2);
        const auto sliding = *grid.presentedPlacement(second.id);
        EXPECT_GT(sliding.opacity, 0);
        EXPECT_LT(sliding.center.x - grid.layout().placements.at(second.id).center.x, 22);
        // Icons follow their cluster.
        const auto icons = grid.iconViews(second.id);
        CO_ASSERT_TRUE(!icons.empty());
        EXPECT_GT(icons[0]->inputs().clusterOpacity, 0);
        EXPECT_LT(icons[0]->inputs().clusterOpacity, 1);

        co_await settle(1);
        EXPECT_EQ(*grid.presentedPlacement(first.id), grid.layout().placements.at(first.id));
        EXPECT_EQ(*grid.presentedPlacement(second.id), grid.layout().placements.at(second.id));
        EXPECT_FALSE(grid.hasFrameTimer());

        // A row that stops being visible fades out, its icons with it, then is gone.
        auto inputs = gridInputs({second});
        grid.setInputs(inputs);
        EXPECT_EQ(grid.leavingBatchIDs(), std::vector{first.id});
        co_await settle(0.15);
        const auto fading = grid.presentedPlacement(first.id);
        CO_ASSERT_TRUE(fading.has_value());
        EXPECT_LT(fading->opacity, 0.9);
        EXPECT_FALSE(grid.iconViews(second.id).empty());
        // The fade is over; the spring that took the remaining cluster to its new place too.
        co_await settle(1);
        EXPECT_TRUE(grid.leavingBatchIDs().empty());
        EXPECT_FALSE(grid.presentedPlacement(first.id).has_value());
        EXPECT_FALSE(grid.hasFrameTimer());
    });
}

TEST_F(WorkspaceRestoreAppGridViewMotion, UnderReduceMotionLayoutsChangeAtOnce) {
    run([&]() -> Task<void> {
        auto first = overlayRow(3, "d", BindingPhase::pending, true);
        first.windows[0].entryOrder = 1;
        auto second = overlayRow(4, "d");
        Grid grid(gridInputs({first, second}, true));
        first.phase = BindingPhase::finished;
        second.hasStarted = true;
        second.windows[0].entryOrder = 2;
        grid.setInputs(gridInputs({first, second}, true));
        EXPECT_FALSE(grid.layoutMotion().isMoving(now()));
        EXPECT_EQ(grid.insertionMotion(second.id), nullptr);
        EXPECT_EQ(*grid.presentedPlacement(first.id), grid.layout().placements.at(first.id));
        grid.setInputs(gridInputs({second}, true));
        EXPECT_TRUE(grid.leavingBatchIDs().empty());
        EXPECT_FALSE(grid.hasFrameTimer());
        co_return;
    });
}

TEST_F(WorkspaceRestoreAppGridViewMotion, TheRailTintRisesOverAQuarterSecondWhenTheSweepStops) {
    run([&]() -> Task<void> {
        auto row = overlayRow(3, "d", BindingPhase::pending, true);
        Grid grid(gridInputs({row}));
        showOffscreen(grid, 820, 400);
        EXPECT_EQ(grid.railLook(row.id), Motion::activeRailLook(1));
        row.windows[0].entryOrder = 1;
        grid.setInputs(gridInputs({row}));
        EXPECT_TRUE(grid.hasFrameTimer());
        co_await settle(0.13);
        const auto half = grid.railLook(row.id);
        EXPECT_GT(half.tintOpacity, 0.4);
        EXPECT_LT(half.tintOpacity, 0.76);
        EXPECT_GT(half.highlightOpacity, 0);
        co_await settle(0.2);
        EXPECT_EQ(grid.railLook(row.id), Motion::activeRailLook(0));
        co_await settle(0.1);
        EXPECT_FALSE(grid.hasFrameTimer());
    });
}

TEST_F(WorkspaceRestoreAppGridViewMotion, TallContentScrollsInTheCardAndShortContentDoesNot) {
    run([&]() -> Task<void> {
        // Twenty-four finished desktops of two windows on a compact card: rows beyond the grid height.
        std::vector<Binding> rows;
        for (int index = 0; index < 24; ++index) {
            rows.push_back(overlayRow(2, "d", BindingPhase::finished, true, index));
        }
        auto activity = overlayActivity(rows, Phase::focusing);
        Card tall(activity, "d", [] {});
        showOffscreen(tall, 800, 360);
        co_await settle();
        CO_ASSERT_TRUE(tall.grid());
        const double available = tall.grid()->inputs().availableSize.height();
        EXPECT_GT(tall.grid()->contentHeight(), available);
        EXPECT_EQ(tall.gridScrollView()->height(), static_cast<int>(available));
        EXPECT_GE(tall.grid()->height(), static_cast<int>(tall.grid()->contentHeight()));
        EXPECT_GT(tall.gridScrollView()->verticalScrollBar()->maximum(), 0);
        // No scroll indicators.
        EXPECT_EQ(tall.gridScrollView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        Card small(overlayActivity({overlayRow(2, "d", BindingPhase::finished, true)}, Phase::focusing), "d", [] {});
        showOffscreen(small, 1440, 900);
        co_await settle();
        CO_ASSERT_TRUE(small.grid());
        EXPECT_EQ(small.gridScrollView()->height(), static_cast<int>(small.grid()->contentHeight()));
        EXPECT_EQ(small.gridScrollView()->verticalScrollBar()->maximum(), 0);
    });
}

TEST_F(WorkspaceRestoreAppIconViewMotion, APhaseChangeMovesOverTheQuarterSecondAndTheBadgeScalesIn) {
    run([&]() -> Task<void> {
        Icon::Inputs inputs;
        inputs.window = overlayWindow("Mail", WindowPhase::pending);
        inputs.isActiveBatch = true;
        inputs.size = 52;
        Icon icon(inputs);
        EXPECT_FALSE(icon.hasMotionTimer());
        EXPECT_EQ(icon.badgeMotion().value(now()), 0);
        const auto waiting = icon.visualState();

        inputs.window.phase = WindowPhase::finished;
        icon.setInputs(inputs);
        EXPECT_EQ(icon.stateMotion().timing(), Motion::Timing::of(Motion::iconPhaseChange()));
        EXPECT_EQ(icon.badgeMotion().timing(), Motion::Timing::of(Motion::iconPhaseChange()));
        EXPECT_TRUE(icon.hasMotionTimer());
        co_await settle(0.11);
        const auto half = icon.visualState();
        EXPECT_GT(half.opacity, waiting.opacity);
        EXPECT_LT(half.opacity, 1);
        EXPECT_GT(icon.badgeMotion().value(now()), 0.3);
        EXPECT_LT(icon.badgeMotion().value(now()), 0.7);
        co_await settle(0.2);
        EXPECT_EQ(icon.visualState(), icon.targetVisualState());
        EXPECT_EQ(icon.badgeMotion().value(now()), 1);
        EXPECT_FALSE(icon.hasMotionTimer());

        // A shown badge changes phase: its symbol and colour cross-fade over the same 0.22 s; it stays in place.
        inputs.window.phase = WindowPhase::success;
        icon.setInputs(inputs);
        EXPECT_EQ(icon.badgeMotion().value(now()), 1);
        CO_ASSERT_TRUE(icon.previousBadge());
        EXPECT_EQ(icon.previousBadge()->symbolName, "checkmark.circle");
        EXPECT_EQ(icon.badge()->symbolName, "minus.circle");
        EXPECT_EQ(icon.badgeSwapMotion().timing(), Motion::Timing::of(Motion::iconPhaseChange()));
        EXPECT_TRUE(icon.hasMotionTimer());
        co_await settle(0.11);
        EXPECT_GT(icon.badgeSwapMotion().value(now()), 0.3);
        EXPECT_LT(icon.badgeSwapMotion().value(now()), 0.7);
        co_await settle(0.2);
        EXPECT_FALSE(icon.previousBadge());
        EXPECT_FALSE(icon.hasMotionTimer());

        // Under reduce motion a change is at once.
        inputs.reduceMotion = true;
        inputs.window.phase = WindowPhase::warning;
        icon.setInputs(inputs);
        EXPECT_FALSE(icon.hasMotionTimer());
        EXPECT_FALSE(icon.previousBadge());
        EXPECT_EQ(icon.badge()->symbolName, "exclamationmark.circle");
    });
}

// A cluster on its way changes only its icons' size, glint and opacity frame after frame; setting just those
// does what setting every input does, in every state an icon can be in, mid-change or at rest.
TEST_F(WorkspaceRestoreAppIconViewMotion, MotionInputsDoWhatSettingEveryInputDoes) {
    run([&]() -> Task<void> {
        struct Case {
            const char* name;
            WindowPhase phase;
            std::optional<std::int64_t> entryOrder;
            bool isActiveBatch;
            bool reduceMotion;
        };
        const Case cases[] = {
            {"waiting in the active batch", WindowPhase::pending, std::nullopt, true, false},
            {"started, pulsing", WindowPhase::pending, 1, true, false},
            {"finished with a badge", WindowPhase::finished, std::nullopt, true, false},
            {"a warning in a finished batch", WindowPhase::warning, std::nullopt, false, false},
            {"finished under reduce motion", WindowPhase::finished, std::nullopt, true, true},
        };
        struct Step {
            double size;
            double sweepGlint;
            double clusterOpacity;
        };
        const Step steps[] = {{52, 0.6, 0.8}, {52, 0.3, 0.8}, {52, 0.3, 0.8}, {30, 0, 1}};
        const auto picture = [](Icon& icon) {
            icon.resize(96, 96);
            QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            icon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            Icon::Inputs inputs;
            inputs.window = overlayWindow("Mail", WindowPhase::pending, test.entryOrder);
            inputs.isActiveBatch = test.isActiveBatch;
            inputs.reduceMotion = test.reduceMotion;
            inputs.shadow = Workspace::WorkspaceRestoreAppIconShadow::forBatch(test.isActiveBatch);
            inputs.size = 40;
            Icon every(inputs);
            Icon motion(inputs);
            // The phase changes in both; the steps come while that change is under way and after it.
            inputs.window.phase = test.phase;
            every.setInputs(inputs);
            motion.setInputs(inputs);
            co_await settle(0.05);
            for (const auto& step : steps) {
                inputs.size = step.size;
                inputs.sweepGlint = step.sweepGlint;
                inputs.clusterOpacity = step.clusterOpacity;
                every.setInputs(inputs);
                motion.setMotionInputs(step.size, step.sweepGlint, step.clusterOpacity);
                EXPECT_EQ(motion.inputs().size, step.size);
                EXPECT_EQ(motion.inputs().sweepGlint, step.sweepGlint);
                EXPECT_EQ(motion.inputs().clusterOpacity, step.clusterOpacity);
                EXPECT_EQ(motion.visualState(), every.visualState());
                EXPECT_EQ(motion.stateMotion().value(now()), every.stateMotion().value(now()));
                EXPECT_EQ(motion.badgeMotion().value(now()), every.badgeMotion().value(now()));
                EXPECT_EQ(motion.hasMotionTimer(), every.hasMotionTimer());
                EXPECT_EQ(motion.hasPulseTimer(), every.hasPulseTimer());
                EXPECT_EQ(motion.previousBadge().has_value(), every.previousBadge().has_value());
                EXPECT_EQ(motion.badge().has_value(), every.badge().has_value());
                if (motion.badge() && every.badge()) {
                    EXPECT_EQ(motion.badge()->diameter, every.badge()->diameter);
                }
                EXPECT_EQ(picture(motion), picture(every));
                co_await settle(0.1);
            }
        }
    });
}

TEST_F(WorkspaceRestoreAppIconViewMotion, IconsCastTheShadowOfTheirCluster) {
    run([&]() -> Task<void> {
        auto first = overlayRow(2, "d", BindingPhase::finished, true);
        auto second = overlayRow(3, "d", BindingPhase::pending, true);
        second.windows[0].entryOrder = 1;
        Grid grid(gridInputs({first, second}));
        showOffscreen(grid, 820, 400);
        for (auto* icon : grid.iconViews(first.id)) {
            EXPECT_EQ(icon->inputs().shadow, Workspace::WorkspaceRestoreAppIconShadow::forBatch(false));
        }
        for (auto* icon : grid.iconViews(second.id)) {
            EXPECT_EQ(icon->inputs().shadow, Workspace::WorkspaceRestoreAppIconShadow::forBatch(true));
        }
        // The shadow falls below the icon: the pixels under it darken more than those above it.
        Icon::Inputs inputs;
        inputs.window = overlayWindow("Mail", WindowPhase::finished);
        inputs.size = 40;
        inputs.shadow = Workspace::WorkspaceRestoreAppIconShadow::forBatch(true);
        Icon icon(inputs);
        icon.resize(64, 64);
        QImage picture(icon.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        icon.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        const int below = qGray(picture.pixel(32, 12 + 40 + 3));
        const int above = qGray(picture.pixel(32, 12 - 3));
        EXPECT_LT(below, above);
        co_return;
    });
}

} // namespace WorkspaceRestoreOverlayMotionViewTests
