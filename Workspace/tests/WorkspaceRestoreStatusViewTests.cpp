#include "Platform/AppKit/NSWorkspace.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppGridView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayViewTesting.hpp"

#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace WorkspaceRestoreStatusViewTests {

using namespace RestoreOverlayTesting;
using Concurrency::Task;
using Grid = Workspace::WorkspaceRestoreAppGridView;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Severity = Workspace::WorkspaceRestoreIssueSeverity;

class OverlayViewTest : public OverlayViewFixture {
protected:
    static Grid::Inputs gridInputs(std::vector<Binding> rows, bool reduceMotion = false) {
        return overlayGridInputs(std::move(rows), reduceMotion);
    }
};

using WorkspaceRestoreAppGridViewOnMac = OverlayViewTest;
using WorkspaceRestoreStatusViewOnMac = OverlayViewTest;

TEST_F(WorkspaceRestoreAppGridViewOnMac, AFrameTimerRunsOnlyWhileSweeping) {
    run([&]() -> Task<void> {
        auto first = overlayRow(3, "d", BindingPhase::pending, true);
        auto second = overlayRow(2, "d");
        Grid grid(gridInputs({first, second}));
        grid.resize(820, 400);
        EXPECT_EQ(grid.waitingBatchID(), std::optional(first.id));
        EXPECT_TRUE(grid.isSweeping());
        EXPECT_TRUE(grid.hasFrameTimer());
        const double origin = grid.sweepOrigin();

        // The first window begins: the sweep stops and with it every frame timer of the grid.
        co_await settle(0.5);
        first.windows[0].entryOrder = 1;
        grid.setInputs(gridInputs({first, second}));
        EXPECT_FALSE(grid.isSweeping());
        // Frames run on only while the rail's tint settles.
        co_await settle(0.3);
        EXPECT_FALSE(grid.hasFrameTimer());

        // Another row starts waiting: the sweep restarts from its own moment.
        first.phase = BindingPhase::finished;
        second.hasStarted = true;
        grid.setInputs(gridInputs({first, second}));
        EXPECT_EQ(grid.waitingBatchID(), std::optional(second.id));
        EXPECT_GT(grid.sweepOrigin(), origin);
        EXPECT_TRUE(grid.hasFrameTimer());
        // Once the clusters stand still, a frame redraws the sweeping cluster alone.
        co_await settle(1);
        CO_ASSERT_TRUE(grid.isSweeping());
        const auto sweeping = grid.presentedPlacement(second.id);
        const auto done = grid.presentedPlacement(first.id);
        CO_ASSERT_TRUE(sweeping && done);
        EXPECT_TRUE(grid.frameRect().contains(QPointF(sweeping->center.x, sweeping->center.y).toPoint()));
        EXPECT_FALSE(grid.frameRect().contains(QPointF(done->center.x, done->center.y).toPoint()));
        EXPECT_LT(grid.frameRect().height(), grid.height() / 2);

        // Under reduce motion nothing sweeps and no timer runs.
        grid.setInputs(gridInputs({first, second}, true));
        EXPECT_FALSE(grid.isSweeping());
        EXPECT_FALSE(grid.hasFrameTimer());
        for (auto* icon : grid.iconViews(second.id)) {
            EXPECT_EQ(icon->inputs().sweepGlint, 0);
        }

        // At the end: the overview, no timer.
        auto inputs = gridInputs({first, second});
        inputs.isRunning = false;
        inputs.isSettled = true;
        inputs.isFinished = true;
        grid.setInputs(inputs);
        EXPECT_TRUE(grid.isOverview());
        // Frames run on only while the clusters spring into the overview.
        co_await settle(1);
        EXPECT_FALSE(grid.hasFrameTimer());
        EXPECT_EQ(grid.placeholderOpacity(), 0.6);
    });
}

TEST_F(WorkspaceRestoreAppGridViewOnMac, IconsPulseOnlyOnceStartedWithMotionAllowed) {
    run([&]() -> Task<void> {
        Workspace::WorkspaceRestoreAppIconView::Inputs inputs;
        inputs.window = overlayWindow("Mail", WindowPhase::pending, 4);
        inputs.isActiveBatch = true;
        Workspace::WorkspaceRestoreAppIconView icon(inputs);
        EXPECT_TRUE(icon.hasPulseTimer());
        inputs.reduceMotion = true;
        icon.setInputs(inputs);
        EXPECT_FALSE(icon.hasPulseTimer());
        EXPECT_EQ(icon.visualState().scale, 1.04);
        inputs.reduceMotion = false;
        inputs.window.phase = WindowPhase::finished;
        icon.setInputs(inputs);
        EXPECT_FALSE(icon.hasPulseTimer());
        EXPECT_EQ(icon.badge()->symbolName, "checkmark.circle");
        co_return;
    });
}

TEST_F(WorkspaceRestoreStatusViewOnMac, TheEdgeGlowEasesToRestAndCrossFadesItsColourAtTheEnd) {
    run([&]() -> Task<void> {
        using Glow = Workspace::WorkspaceRestoreEdgeGlow;
        const auto blue = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0, 0, 1);
        const auto red = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 0, 0);
        Glow glow(blue, true, false);
        EXPECT_TRUE(glow.hasFrameTimer());
        // The top of the breath.
        co_await settle(Glow::pulseHalfPeriod);
        const double atEnd = glow.glowOpacity();
        EXPECT_NEAR(atEnd, 1, 0.01);

        // The end: no jump; the opacity eases to rest while blue cross-fades into red, both over 0.6 s.
        glow.setValues(red, false, false);
        EXPECT_FALSE(glow.pulsing());
        EXPECT_DOUBLE_EQ(glow.glowOpacity(), atEnd);
        EXPECT_DOUBLE_EQ(glow.previousColourShare(), 1);
        co_await settle(Glow::changeDuration / 2);
        EXPECT_NEAR(glow.glowOpacity(), (atEnd + Glow::restingOpacity) / 2, 0.02);
        EXPECT_NEAR(glow.previousColourShare(), 0.5, 0.02);
        EXPECT_TRUE(glow.hasFrameTimer());
        // Half way the left edge holds both colours.
        const auto leftEdge = [&] {
            QImage picture(QSize(200, 100), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::black);
            QPainter painter(&picture);
            glow.paintGlow(painter, picture.size());
            painter.end();
            return picture.pixelColor(0, 50);
        };
        const auto mixed = leftEdge();
        EXPECT_GT(mixed.red(), 10);
        EXPECT_GT(mixed.blue(), 10);
        co_await settle(Glow::changeDuration / 2 + 0.02);
        EXPECT_EQ(glow.glowOpacity(), Glow::restingOpacity);
        EXPECT_EQ(glow.previousColourShare(), 0);
        const auto settled = leftEdge();
        EXPECT_GT(settled.red(), mixed.red());
        EXPECT_EQ(settled.blue(), 0);
        // At rest no frame timer runs.
        co_await settle(0.05);
        EXPECT_FALSE(glow.hasFrameTimer());

        // Under reduce motion the glow never breathes, also while the restore runs.
        Glow still(blue, true, true);
        EXPECT_FALSE(still.hasFrameTimer());
        EXPECT_EQ(still.glowOpacity(), Glow::restingOpacity);
        still.setValues(red, false, true);
        EXPECT_EQ(still.glowOpacity(), Glow::restingOpacity);
        EXPECT_NEAR(Glow::glowRadius(1440, 900), 835.2, 1e-9);
        EXPECT_NEAR(Glow::glowRadius(900, 1440), 835.2, 1e-9);
    });
}

// The backdrop and glow are laid by pixel loops where the card is drawn into a premultiplied picture; a
// picture of another byte order takes Qt's own drawing, which must come out the same to the bit.
TEST_F(WorkspaceRestoreStatusViewOnMac, TheEdgeGlowLaysThePixelsQtWouldDraw) {
    run([&]() -> Task<void> {
        using Glow = Workspace::WorkspaceRestoreEdgeGlow;
        const auto blue = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.2, 0.4, 1);
        const auto red = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 0.3, 0.1);
        QWidget card;
        card.resize(203, 117);
        auto* glow = new Glow(blue, true, false, &card);
        glow->setGeometry(card.rect());
        co_await settle(Glow::pulseHalfPeriod / 3);
        // Mid-way between two colours: two layers of glow over the backdrop.
        glow->setValues(red, false, false);
        co_await settle(Glow::changeDuration / 3);
        CO_ASSERT_TRUE(glow->previousColourShare() > 0);
        // Something below: one colour at the top, another from a column within a block of pixels below it,
        // then premultiplied noise, each row twice in the middle third.
        QImage below(QSize(240, 150) * 2, QImage::Format_ARGB32_Premultiplied);
        std::uint32_t seed = 76543;
        for (int y = 0; y < below.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(below.scanLine(y));
            if (y < below.height() / 6) {
                std::fill(row, row + below.width(), qRgba(20, 30, 10, 200));
                continue;
            }
            if (y < below.height() / 3) {
                std::fill(row, row + 203, qRgba(20, 30, 10, 200));
                std::fill(row + 203, row + below.width(), qRgba(0, 90, 40, 120));
                continue;
            }
            if (y < below.height() * 2 / 3 && y % 2 == 1) {
                std::copy_n(reinterpret_cast<const QRgb*>(below.constScanLine(y - 1)), below.width(), row);
                continue;
            }
            for (int x = 0; x < below.width(); ++x) {
                seed = seed * 1664525 + 1013904223;
                const int alpha = static_cast<int>(seed >> 24);
                row[x] = qRgba(static_cast<int>((seed >> 16) & 0xff) * alpha / 255,
                               static_cast<int>((seed >> 8) & 0xff) * alpha / 255, (y * 7 + x) % (alpha + 1),
                               alpha);
            }
        }
        struct Case {
            double ratio;
            QPoint offset;
            QRegion region;
        };
        const std::vector<Case> cases{{1, {}, {}},
                                      {2, {}, {}},
                                      {2, {3, 5}, {}},
                                      {2, {1, 0}, QRegion(7, 9, 61, 40) + QRegion(100, 50, 80, 60)},
                                      {3, {2, 1}, QRegion(0, 3, 150, 100)}};
        for (const auto& each : cases) {
            const auto drawn = [&](QImage::Format format) {
                QImage picture = below.convertToFormat(format);
                picture.setDevicePixelRatio(each.ratio);
                card.render(&picture, each.offset, each.region, QWidget::DrawChildren);
                return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            };
            const QImage laid = drawn(QImage::Format_ARGB32_Premultiplied);
            const QImage drawnByQt = drawn(QImage::Format_RGBA8888_Premultiplied);
            const auto differing = [&](const QImage& other) {
                int count = 0;
                for (int y = 0; y < laid.height(); ++y) {
                    for (int x = 0; x < laid.width(); ++x) {
                        count += laid.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
                    }
                }
                return count;
            };
            EXPECT_GT(differing(below), 2000) << each.ratio;
            EXPECT_EQ(differing(drawnByQt), 0)
                << "at " << each.ratio << "x from " << each.offset.x() << ", " << each.offset.y();
        }
    });
}

// The glow group's gradients are filled only where they can light; the picture must be the one filling every pixel
// gives, to the bit, whatever the proportions (a radius past the far edge, an odd height, rows fewer than the spare).
TEST(WorkspaceRestoreEdgeGlow, TheGlowGroupIsTheOneFillingEveryPixelDraws) {
    using Workspace::RestoreOverlayPainting::overlayQColor;
    const auto everyPixel = [](const SwiftUI::Color& color, QSize size) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        const double radius = Workspace::WorkspaceRestoreEdgeGlow::glowRadius(bounds.width(), bounds.height());
        QPainter group(&picture);
        group.setCompositionMode(QPainter::CompositionMode_Plus);
        QRadialGradient leading(QPointF(0, bounds.height() / 2), radius);
        leading.setColorAt(0, overlayQColor(color, 0.34));
        leading.setColorAt(0.5, overlayQColor(color, 0.1));
        leading.setColorAt(1, Qt::transparent);
        // The glows are drawn over the upper half and mirrored, as the picture is.
        const int upper = (size.height() + 1) / 2;
        const QRectF upperHalf(0, 0, bounds.width(), upper);
        group.fillRect(upperHalf, leading);
        QRadialGradient trailing(QPointF(bounds.width(), bounds.height() / 2), radius);
        trailing.setColorAt(0, overlayQColor(color, 0.28));
        trailing.setColorAt(0.5, overlayQColor(color, 0.08));
        trailing.setColorAt(1, Qt::transparent);
        group.fillRect(upperHalf, trailing);
        for (int row = upper; row < size.height(); ++row) {
            std::copy_n(picture.constScanLine(size.height() - 1 - row), picture.bytesPerLine(), picture.scanLine(row));
        }
        QLinearGradient vertical(0, 0, 0, bounds.height());
        vertical.setColorAt(0, overlayQColor(color, 0.06));
        vertical.setColorAt(1.0 / 3, Qt::transparent);
        vertical.setColorAt(2.0 / 3, Qt::transparent);
        vertical.setColorAt(1, overlayQColor(color, 0.08));
        group.fillRect(bounds, vertical);
        return picture;
    };
    const auto blue = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.2, 0.4, 1);
    const auto white = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 1, 1);
    for (const QSize size : {QSize(1440, 900), QSize(1512, 982), QSize(2560, 1440), QSize(800, 1280), QSize(301, 77),
                             QSize(4000, 60), QSize(5, 3), QSize(1, 1)}) {
        for (const auto& color : {blue, white}) {
            const QImage drawn = Workspace::WorkspaceRestoreEdgeGlow::glowGroupPicture(color, size);
            const QImage expected = everyPixel(color, size);
            ASSERT_EQ(drawn.size(), size);
            int differingRows = 0;
            for (int y = 0; y < size.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
                const auto* other = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                differingRows += std::equal(row, row + size.width(), other) ? 0 : 1;
            }
            EXPECT_EQ(differingRows, 0) << size.width() << " x " << size.height();
        }
    }
}

TEST_F(WorkspaceRestoreStatusViewOnMac, TheCardFollowsTheProgressAndDrawsEachOutcome) {
    run([&]() -> Task<void> {
        auto row = overlayRow(4, "d", BindingPhase::pending, true, 1);
        auto done = overlayRow(3, "d", BindingPhase::finished, true, 0);
        auto activity = overlayActivity({done, row});
        int closes = 0;
        Workspace::WorkspaceRestoreStatusView card(activity, "d", [&] { ++closes; });
        card.resize(1440, 900);
        co_await settle();
        CO_ASSERT_TRUE(card.grid());
        EXPECT_TRUE(card.grid()->isSweeping());
        EXPECT_FALSE(card.closeButton()->isVisibleTo(&card));
        EXPECT_EQ(card.shownRunningLines().title, "Preparing…");
        render(card, "RestoreOverlay-running-sweep.png");

        // Rows change in place: the card reads them again on its own.
        auto rows = activity.progress->bindings();
        rows[1].windows[2].entryOrder = 1;
        activity.progress->setBindings(rows);
        co_await nextFrame();
        EXPECT_EQ(card.shownRunningLines().title, rows[1].windows[2].appName);
        EXPECT_FALSE(card.grid()->isSweeping());

        activity.progress->setResult(overlayResult(Status::completed));
        activity.progress->setPhase(Phase::finished);
        co_await nextFrame();
        EXPECT_EQ(card.model().statusSnapshot().title, "Restored");
        EXPECT_EQ(card.shownRunningLines().title, rows[1].windows[2].appName);
        EXPECT_FALSE(card.closeButton()->isVisibleTo(&card));
        EXPECT_FALSE(card.edgeGlow()->pulsing());
        render(card, "RestoreOverlay-restored.png");

        activity.progress->setResult(overlayResult(Status::partiallyCompleted, {overlayIssue(Severity::warning, "Mail was slow")}));
        co_await nextFrame();
        EXPECT_TRUE(card.closeButton()->isVisibleTo(&card));
        render(card, "RestoreOverlay-partial.png");

        activity.progress->setPhase(Phase::failed);
        co_await nextFrame();
        render(card, "RestoreOverlay-failed-with-close.png");
        card.closeButton()->click();
        EXPECT_EQ(closes, 1);
    });
}

TEST_F(WorkspaceRestoreStatusViewOnMac, ABurstOfChangesIsReadOnceWhenTheNextFrameIsDrawn) {
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(4, "d", BindingPhase::pending, true, 1)});
        Workspace::WorkspaceRestoreStatusView card(activity, "d", [] {});
        card.resize(1440, 900);
        co_await nextFrame();
        const int before = card.renderCount();
        // Three changes, each in a turn of its own, within one frame.
        auto rows = activity.progress->bindings();
        for (int order = 1; order <= 3; ++order) {
            rows[0].windows[order - 1].entryOrder = order;
            activity.progress->setBindings(rows);
            co_await settle();
        }
        EXPECT_EQ(card.renderCount(), before);
        co_await nextFrame();
        EXPECT_EQ(card.renderCount(), before + 1);
        CO_ASSERT_TRUE(card.grid());
        EXPECT_EQ(card.grid()->inputs().bindings[0].windows[2].entryOrder, 3);
        // Frames go on (the glow pulses), but with nothing changed nothing is read.
        co_await settle(0.5);
        EXPECT_EQ(card.renderCount(), before + 1);
    });
}

TEST_F(WorkspaceRestoreStatusViewOnMac, CompactAndEmptyCardsAndTheColumnFade) {
    run([&]() -> Task<void> {
        auto activity = overlayActivity({overlayRow(5, "d", BindingPhase::pending, true)});
        Workspace::WorkspaceRestoreStatusView compact(activity, "d", [] {});
        compact.resize(800, 600);
        co_await settle();
        EXPECT_TRUE(compact.grid()->inputs().compact);
        render(compact, "RestoreOverlay-compact.png");

        auto state = std::make_shared<Workspace::WorkspaceRestoreDismissalState>();
        Workspace::WorkspaceRestoreStatusView empty(activity, "other", [] {}, state);
        empty.resize(1440, 900);
        co_await settle();
        EXPECT_FALSE(empty.grid());
        render(empty, "RestoreOverlay-no-windows.png");

        // The iris's 0.8 s fades the column over 0.576 s.
        state->setIrisDuration(0.8);
        co_await settle();
        EXPECT_GT(empty.columnOpacity(), 0.99);
        co_await settle(0.3);
        EXPECT_GT(empty.columnOpacity(), 0);
        EXPECT_LT(empty.columnOpacity(), 0.5);
        co_await settle(0.3);
        EXPECT_EQ(empty.columnOpacity(), 0);
    });
}

TEST_F(WorkspaceRestoreAppGridViewOnMac, AnApplicationTheMacDoesNotKnowKeepsThePlaceholder) {
    Workspace::WorkspaceRestoreAppIconCache::shared().purge();
    run([&]() -> Task<void> {
        Workspace::WorkspaceRestoreAppIconView::Inputs inputs;
        inputs.window = overlayWindow("nowhere-to-be-found");
        Workspace::WorkspaceRestoreAppIconView icon(inputs);
        co_await settle(0.1);
        EXPECT_FALSE(icon.icon());
        EXPECT_EQ(Workspace::WorkspaceRestoreAppIconCache::shared().count(), 0u);
        // A known application loads, and the next icon of it is served from the cache at once.
        inputs.window.bundleIdentifier = "com.example.editor";
        icon.setInputs(inputs);
        co_await settle(0.1);
        EXPECT_TRUE(icon.icon());
        Workspace::WorkspaceRestoreAppIconView second(inputs);
        EXPECT_EQ(second.icon(), icon.icon());
    });
    Workspace::WorkspaceRestoreAppIconCache::shared().purge();
}

} // namespace WorkspaceRestoreStatusViewTests
