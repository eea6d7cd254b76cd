#include "Workspace/tests/ProfilesEditor/CanvasWindowTesting.hpp"

#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace WorkspaceDesktopCanvasDisplayViewLookTests {

using namespace CanvasWindowTesting;
using WorkspaceDesktopCanvasDisplayViewLook = CanvasInTheWindow;

// The strip lines its cells and the Add Desktop button up on the cards' centre line, 16 points apart: a
// portrait display's tall cards have the button beside their middle, not their top.
TEST_F(WorkspaceDesktopCanvasDisplayViewLook, TheStripLinesUpOnTheCardCentres) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas);
    struct Case {
        const char* display;
        double cardHeight;
    };
    for (const auto& c : {Case{"DISPLAY-A", 104}, Case{"DISPLAY-P", 144}}) {
        SCOPED_TRACE(c.display);
        auto* row = canvas->row(c.display);
        ASSERT_TRUE(row);
        const auto cells = row->cells();
        ASSERT_FALSE(cells.empty());
        auto* button = row->addDesktopButton();
        const auto centreY = [&](QWidget* widget, QPointF local) { return widget->mapTo(row, local).y(); };
        const double line = centreY(cells.front(), cells.front()->cardRect().center());
        EXPECT_DOUBLE_EQ(cells.front()->cardRect().height(), c.cardHeight);
        EXPECT_NEAR(centreY(button, QRectF(button->rect()).center()), line, 1);
        for (auto* cell : cells) {
            EXPECT_NEAR(centreY(cell, cell->cardRect().center()), line, 1);
        }
        // 16 points from card to card and from the last card to the button; the first card 12 in.
        const auto left = [&](QWidget* widget, double x) { return widget->mapTo(row->strip(), QPointF(x, 0)).x(); };
        EXPECT_NEAR(left(cells.front(), cells.front()->cardRect().left()), 12, 1);
        for (std::size_t index = 1; index < cells.size(); ++index) {
            EXPECT_NEAR(left(cells[index], cells[index]->stackRect().left()) -
                            left(cells[index - 1], cells[index - 1]->stackRect().right()),
                        16, 1);
        }
        EXPECT_NEAR(left(button, 0) - left(cells.back(), cells.back()->stackRect().right()), 16, 1);
    }
}

// The header: the "display" symbol bold in the secondary style, the name on one line cut in the middle,
// "Disconnected" small and secondary; Add Desktop a light "plus" over its caption, both secondary, 8 apart.
// Secondary reads fainter than the name's primary ink in either appearance.
TEST_F(WorkspaceDesktopCanvasDisplayViewLook, TheHeaderAndAddDesktopAreDrawnInTheirStyles) {
    auto* canvas = openCanvas();
    ASSERT_TRUE(canvas && canvas->row("DISPLAY-P"));
    auto* row = canvas->row("DISPLAY-P");
    auto* symbol = row->findChild<QLabel*>("displaySymbol");
    auto* name = row->findChild<QWidget*>("displayName");
    auto* disconnected = row->findChild<QLabel*>("disconnected");
    auto* button = row->addDesktopButton();
    ASSERT_TRUE(symbol && name && disconnected && button);

    // One line, cut in the middle: both ends of the name are there.
    const QString shown = row->shownDisplayName();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("Portrait")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Rev B")) << shown.toStdString();
    EXPECT_LE(name->height(), name->fontMetrics().height() + 1);
    EXPECT_DOUBLE_EQ(disconnected->font().pointSizeF(), 10);

    const double plusSide =
        SwiftUI::symbolImage("plus", 28, SwiftUI::FontWeight::light, Qt::black, scale).deviceIndependentSize().height();
    QFont caption;
    caption.setPointSizeF(10);
    // Wrapped within the button's width when it does not fit on a line.
    const double captionHeight =
        QFontMetricsF(caption)
            .boundingRect(QRectF(0, 0, button->width(), 1000), Qt::AlignHCenter | Qt::TextWordWrap, button->text())
            .height();
    const double top = (button->height() - (plusSide + 8 + captionHeight)) / 2;
    const QRectF plusBox(button->width() / 2.0 - plusSide / 2 - 1, top - 1, plusSide + 2, plusSide + 2);
    const QRectF captionBox(0, top + plusSide + 8, button->width(), captionHeight);

    for (const auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
        const bool dark = appearance == Simulator::Machine::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        machine->setAppearance(appearance);
        onTheVirtualClock([&]() -> Concurrency::Task<void> { co_await pause(0.05); });
        settle();
        const QImage shot = picture();
        const QColor ground = colourAt(shot, *name, QPointF(0, 0));
        const QRectF symbolBox(QRectF(symbol->rect()).center() - QPointF(7.5, 7.5), QSizeF(15, 15));
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(shot, box(*symbol, symbolBox), ground, "display", 13,
                                                  SwiftUI::FontWeight::bold, scale));
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(shot, box(*button, plusBox), ground, "plus", 28,
                                                  SwiftUI::FontWeight::light, scale));
        // How far each ink stands from the ground: the primary name farthest, the secondary ones clearly less.
        const auto contrast = [&](const QWidget& widget, QRectF area) {
            return std::abs(SymbolPictures::inkColour(shot, box(widget, area), ground).lightness() - ground.lightness());
        };
        const int primary = contrast(*name, QRectF(name->rect()));
        for (const auto& [what, secondary] :
             {std::pair{"symbol", contrast(*symbol, symbolBox)},
              std::pair{"disconnected", contrast(*disconnected, QRectF(disconnected->rect()))},
              std::pair{"plus", contrast(*button, plusBox)}, std::pair{"caption", contrast(*button, captionBox)}}) {
            EXPECT_GT(secondary, 40) << what << " is drawn";
            EXPECT_LT(secondary, primary - 20) << what << " is secondary";
        }
    }
}

} // namespace WorkspaceDesktopCanvasDisplayViewLookTests
