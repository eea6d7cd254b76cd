#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/ColorSymbolPickerView.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QLineEdit>
#include <QToolButton>

#include <cmath>

namespace ColorSymbolPickerViewLookTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using SFSymbols::ColorSymbolPickerView;
using ViewTestSupport::blendFraction;
using ViewTestSupport::WindowPicture;

// The pixel of a rectangle of `widget` in `picture` farthest from `ground`.
QPoint farthestPixel(const WindowPicture& picture, const QWidget& widget, QRectF area, const QColor& ground) {
    const QPoint from = picture.pixelOf(widget, area.topLeft());
    const QPoint to = picture.pixelOf(widget, area.bottomRight());
    QPoint farthest = from;
    int distance = -1;
    for (int y = from.y(); y < to.y(); ++y) {
        for (int x = from.x(); x < to.x(); ++x) {
            const QColor pixel = picture.image().pixelColor(x, y);
            const int away = std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                             std::abs(pixel.blue() - ground.blue());
            if (away > distance) {
                distance = away;
                farthest = QPoint(x, y);
            }
        }
    }
    return farthest;
}

struct ChosenSymbol {
    std::shared_ptr<std::optional<std::string>> name = std::make_shared<std::optional<std::string>>();
    SFSymbols::SymbolSelection binding() const {
        auto stored = name;
        return {[stored] { return *stored; },
                [stored](std::optional<std::string> value) { *stored = std::move(value); }};
    }
};

class ColorSymbolPickerViewLookTest : public SymbolViewTest {
protected:
    ~ColorSymbolPickerViewLookTest() override {
        machine->setAppearance(Simulator::Machine::Appearance::light);
    }
};

// Opened from a button of a window in each appearance: the search row's magnifying glass is drawn in the
// placeholder colour and the clear button in the secondary one of that appearance, and once the catalogue is
// there the category strip fades in linearly over 0.15 s (half way at half the time).
TEST_F(ColorSymbolPickerViewLookTest,
       TheSearchGlyphsTakeTheirStylesAndTheStripFadesInLinearlyInEachAppearance) {
    run([&]() -> Task<void> {
        struct Case {
            Simulator::Machine::Appearance appearance;
            SwiftUI::ColorScheme scheme;
        };
        for (const auto& test : {Case{Simulator::Machine::Appearance::light, SwiftUI::ColorScheme::light},
                                 Case{Simulator::Machine::Appearance::dark, SwiftUI::ColorScheme::dark}}) {
            SCOPED_TRACE(test.scheme == SwiftUI::ColorScheme::dark ? "dark" : "light");
            machine->setAppearance(test.appearance);
            auto window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskTitled);
            auto* anchor = new NSView;
            NSWindowSetContentView(*window, anchor);
            window->orderFront();
            auto presented = std::make_shared<bool>(false);
            auto colour = std::make_shared<std::optional<SwiftUI::Color>>();
            ChosenSymbol chosen;
            auto* modifier = SFSymbols::colorSymbolPicker(
                anchor, SwiftUI::Binding<bool>::stored(presented),
                SwiftUI::Binding<std::optional<SwiftUI::Color>>::stored(colour), chosen.binding(), {},
                [] { return loaderWith(catalogBuilder(viewCatalog())); });
            *presented = true;
            modifier->update();
            co_await settle();
            auto* picker = modifier->picker();
            CO_ASSERT_TRUE(picker != nullptr);
            const NSWindow& shown = *modifier->popover()->window();
            const auto surface = SFSymbols::SymbolSurfaceColors::of(test.scheme);

            auto* search = picker->searchField();
            const WindowPicture empty(shown);
            const QColor panel = empty.at(*search, QPointF(search->width() - 4.0, search->height() / 2.0));
            EXPECT_TRUE(ViewTestSupport::nearColor(panel, surface.windowBackground, 3))
                << panel.name().toStdString();
            const QColor glass =
                empty.inkIn(*search, QRectF(0, 0, search->field()->x(), search->height()), panel);
            const QColor placeholder = ViewTestSupport::colorOver(surface.placeholderText, panel);
            EXPECT_TRUE(ViewTestSupport::nearColor(glass, placeholder, 10))
                << "the magnifying glass " << glass.name().toStdString() << " for "
                << placeholder.name().toStdString();

            search->field()->setFocus();
            QTest::keyClicks(search->field(), QStringLiteral(" "));
            co_await settle();
            auto* clear = search->clearButton();
            CO_ASSERT_TRUE(clear->isVisible());
            const WindowPicture typed(shown);
            const QColor cross = typed.inkIn(*clear, QRectF(clear->rect()), panel);
            const QColor secondary = ViewTestSupport::colorOver(
                SFSymbols::symbolQColor(SwiftUI::Color::secondary(), test.scheme), panel);
            EXPECT_TRUE(ViewTestSupport::nearColor(cross, secondary, 10))
                << "the clear button " << cross.name().toStdString() << " for "
                << secondary.name().toStdString();

            // The strip comes with the catalogue, from nothing.
            for (int step = 0; step < 3000 && picker->categoryStrip() == nullptr; ++step) {
                co_await Concurrency::sleep(Concurrency::milliseconds(1));
                QCoreApplication::processEvents();
            }
            CO_ASSERT_TRUE(picker->categoryStrip() != nullptr);
            auto* strip = picker->categoryStrip();
            const auto* fade = picker->categoryStripFade();
            EXPECT_EQ(fade->duration(), 0.15);
            co_await Concurrency::sleep(Concurrency::milliseconds(75));
            QCoreApplication::processEvents();
            const double halfWay = fade->opacity();
            EXPECT_NEAR(halfWay, 0.5, 0.04) << "linear: half way at half the time";
            const WindowPicture half(shown);
            co_await advance(Concurrency::milliseconds(80));
            EXPECT_EQ(fade->opacity(), 1);
            const WindowPicture full(shown);
            // The first item's symbol over the picker's background, which shows where the strip is still
            // clear.
            const QPoint ink =
                farthestPixel(full, *strip, QRectF(0, 0, 35, 35), surface.secondaryWindowBackground);
            const double drawn = blendFraction(surface.secondaryWindowBackground,
                                               full.image().pixelColor(ink), half.image().pixelColor(ink));
            EXPECT_NEAR(drawn, halfWay, 0.1) << "the picture half way";
            // Between its items the strip shows its panel's window background.
            const QColor between = full.at(*strip, QPointF(36.5, 3));
            EXPECT_TRUE(ViewTestSupport::nearColor(between, surface.windowBackground, 3))
                << between.name().toStdString();

            modifier->popover()->close();
            window->close();
            co_await settle();
        }
    });
}

} // namespace ColorSymbolPickerViewLookTests
