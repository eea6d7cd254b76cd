#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceDesktopCanvasCellLookTests {

using namespace CanvasWindowTesting;
using Cell = Workspace::WorkspaceDesktopCanvasCell;
using WorkspaceDesktopCanvasCellLook = CanvasInTheWindow;

// The remove control stands 6 points out of the card's top-left corner: the cell's widget holds it and the
// ring's outset, so the window shows the whole white circle, its top edge included, in either appearance.
TEST_F(WorkspaceDesktopCanvasCellLook, TheRemoveControlIsDrawnWholeAndComesOnItsOwnSpring) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-A"));
    auto* cell = canvas->row("DISPLAY-A")->cell(firstDesktop.id);
    ASSERT_TRUE(cell && cell->hasRemoveControl());
    const QRectF control = cell->removeButtonRect();
    const QRectF ring = cell->cardRect().adjusted(-2, -2, 2, 2);
    EXPECT_TRUE(QRectF(cell->rect()).contains(control)) << "the control lies inside the cell";
    EXPECT_TRUE(QRectF(cell->rect()).contains(ring)) << "the ring lies inside the cell";

    std::vector<double> opacities;
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        movePointer(cell, cell->cardRect().center());
        // Half way through its quick spring the control is on its way in.
        co_await pause(0.025);
        opacities.push_back(cell->shownRemoveControlOpacity());
        co_await pause(0.3);
        opacities.push_back(cell->shownRemoveControlOpacity());
    });
    settle();
    ASSERT_EQ(opacities.size(), 2u);
    EXPECT_GT(opacities[0], 0.05);
    EXPECT_LT(opacities[0], 0.95);
    EXPECT_EQ(opacities[1], 1);

    for (const auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
        SCOPED_TRACE(appearance == Simulator::Machine::Appearance::dark ? "dark" : "light");
        machine->setAppearance(appearance);
        onTheVirtualClock([&]() -> Concurrency::Task<void> { co_await pause(0.05); });
        settle();
        const QImage shot = picture();
        // The circle's top just inside its edge, above the card, and its left, beside the card.
        for (const QPointF probe : {QPointF(control.center().x(), control.top() + 2),
                                    QPointF(control.left() + 2, control.center().y())}) {
            const QColor seen = colourAt(shot, *cell, probe);
            EXPECT_GE(seen.lightness(), 235) << "white at " << probe.x() << "," << probe.y() << ": "
                                             << seen.name().toStdString();
        }
        // The mark, black at 0.72 on white, in the middle.
        EXPECT_LT(SymbolPictures::inkColour(shot, box(*cell, control.adjusted(6, 6, -6, -6)), Qt::white).lightness(),
                  140);
    }
}

// The add button of an empty desktop fades in with the hover on its spring, brightens from 0.66 to 1 on its own
// while the pointer is over it, and fades out when the pointer leaves the cell.
TEST_F(WorkspaceDesktopCanvasCellLook, TheAddButtonFadesInBrightensAndFadesOutOnItsSprings) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-A"));
    auto* cell = canvas->row("DISPLAY-A")->cell(emptyDesktop.id);
    ASSERT_TRUE(cell && cell->isEmptyDesktop());
    struct Seen {
        double halfIn, in, halfBright, bright, halfOut, out;
        int whiteIn, whiteOut;
    } seen{};
    const auto whiteInk = [&] {
        const QImage shot = picture();
        const QRect area = box(*cell, cell->addButtonRect());
        int white = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                white += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
            }
        }
        return white;
    };
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        movePointer(cell, cell->cardRect().topLeft() + QPointF(4, 4));
        co_await pause(0.07);
        seen.halfIn = cell->shownAddButtonOpacity();
        co_await pause(0.5);
        seen.in = cell->shownAddButtonOpacity();
        seen.whiteIn = whiteInk();
        movePointer(cell, cell->addButtonRect().center());
        co_await pause(0.08);
        seen.halfBright = cell->shownAddButtonOpacity();
        co_await pause(0.5);
        seen.bright = cell->shownAddButtonOpacity();
        movePointer(canvas, QPointF(canvas->width() - 4, canvas->height() - 4));
        co_await pause(0.07);
        seen.halfOut = cell->shownAddButtonOpacity();
        co_await pause(0.5);
        seen.out = cell->shownAddButtonOpacity();
        seen.whiteOut = whiteInk();
    });
    settle();
    EXPECT_GT(seen.halfIn, 0.05);
    EXPECT_LT(seen.halfIn, 0.6);
    EXPECT_NEAR(seen.in, 0.66, 1e-3);
    EXPECT_GT(seen.halfBright, 0.7);
    EXPECT_LT(seen.halfBright, 0.97);
    EXPECT_NEAR(seen.bright, 1, 1e-3);
    EXPECT_GT(seen.halfOut, 0.05);
    EXPECT_LT(seen.halfOut, 0.95);
    EXPECT_EQ(seen.out, 0);
    EXPECT_FALSE(cell->showsAddButton());
    EXPECT_GT(seen.whiteIn, 40) << "the white symbol";
    EXPECT_LT(seen.whiteOut, seen.whiteIn / 4) << "gone";
}

// The canvas takes its appearance from the window it is drawn in, as a person switches the Mac: a card's label
// is dark ink on the light window and light ink on the dark one, and the card reads its picture for that
// appearance.
TEST_F(WorkspaceDesktopCanvasCellLook, TheCardsFollowTheAppearance) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-A"));
    for (const auto appearance : {Simulator::Machine::Appearance::dark, Simulator::Machine::Appearance::light}) {
        const bool dark = appearance == Simulator::Machine::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        machine->setAppearance(appearance);
        onTheVirtualClock([&]() -> Concurrency::Task<void> { co_await pause(0.05); });
        settle();
        auto* cell = canvas->row("DISPLAY-A")->cell(emptyDesktop.id);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->colorScheme(), dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
        const QImage shot = picture();
        const QRectF label = cell->labelRect();
        const QColor ground = colourAt(shot, *cell, label.topLeft() + QPointF(1, 1));
        const int lighter = SymbolPictures::inkLightnessOver(shot, box(*cell, label), ground);
        if (dark) {
            EXPECT_GT(lighter, 60) << "light ink";
        } else {
            EXPECT_LT(lighter, -60) << "dark ink";
        }
    }
}

} // namespace WorkspaceDesktopCanvasCellLookTests
