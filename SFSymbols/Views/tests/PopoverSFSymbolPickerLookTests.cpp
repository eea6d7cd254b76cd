#include "SFSymbols/Views/CategoryFilterSafeAreaBarViewModifier.hpp"
#include "SFSymbols/Views/PopoverSFSymbolPicker.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "SFSymbols/Views/tests/SymbolViewTestSupport.hpp"

#include <QLineEdit>
#include <QToolButton>

#include <cmath>

namespace PopoverSFSymbolPickerLookTests {

using namespace SymbolViewTestSupport;
using Concurrency::Task;
using ViewTestSupport::WindowPicture;

// How far the strip's ink stands out from the bar around it at `ink`, against `bare` (a point of the bar with
// nothing of the strip on it), on the channel where the two differ most in `full`.
double contrast(const WindowPicture& picture, const WindowPicture& full, QPoint ink, QPoint bare) {
    const QColor fullInk = full.image().pixelColor(ink);
    const QColor fullBare = full.image().pixelColor(bare);
    const QColor nowInk = picture.image().pixelColor(ink);
    const QColor nowBare = picture.image().pixelColor(bare);
    const int differences[3] = {fullInk.red() - fullBare.red(), fullInk.green() - fullBare.green(),
                                fullInk.blue() - fullBare.blue()};
    const int now[3] = {nowInk.red() - nowBare.red(), nowInk.green() - nowBare.green(),
                        nowInk.blue() - nowBare.blue()};
    int widest = 0;
    for (int channel = 1; channel < 3; ++channel) {
        if (std::abs(differences[channel]) > std::abs(differences[widest])) {
            widest = channel;
        }
    }
    return differences[widest] == 0 ? 0 : double(now[widest]) / differences[widest];
}

class PopoverSFSymbolPickerLookTest : public SymbolViewTest {
protected:
    ~PopoverSFSymbolPickerLookTest() override {
        machine->setAppearance(Simulator::Machine::Appearance::light);
    }
};

// The popover opened from a window in each appearance: the search row's magnifying glass in the placeholder
// colour, its clear button secondary; a letter typed hides the category strip, which fades linearly over 0.1
// s on its own inside the bar's 0.15 s fade, so half way through its own it shows at a half of the bar's two
// thirds, and it is gone while the bar is still fading.
TEST_F(PopoverSFSymbolPickerLookTest, TheSearchGlyphsTakeTheirStylesAndTheStripFadesOnItsOwnInsideTheBar) {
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
            auto chosen = std::make_shared<std::optional<std::string>>();
            auto* modifier = SFSymbols::sfSymbolPicker(
                anchor, SwiftUI::Binding<bool>::stored(presented),
                {[chosen] { return *chosen; },
                 [chosen](std::optional<std::string> name) { *chosen = std::move(name); }},
                [] { return loaderWith(catalogBuilder(viewCatalog())); });
            *presented = true;
            modifier->update();
            co_await advance(Concurrency::seconds(1));
            co_await settle();
            auto* picker = modifier->picker();
            CO_ASSERT_TRUE(picker != nullptr);
            CO_ASSERT_TRUE(picker->searchField() != nullptr);
            const NSWindow& shown = *modifier->popover()->window();
            auto* search = picker->searchField();
            auto* strip = picker->categoryStrip();
            auto* bar = picker->categoryBar();
            const auto* fade = picker->categoryStripFade();
            CO_ASSERT_TRUE(strip != nullptr && bar != nullptr && fade != nullptr);
            EXPECT_EQ(fade->duration(), 0.1);

            const WindowPicture full(shown);
            const QColor capsule =
                full.at(*search, QPointF(search->width() - search->height(), search->height() / 2.0));
            const QColor glass =
                full.inkIn(*search, QRectF(0, 0, search->field()->x(), search->height()), capsule);
            const QColor placeholder = ViewTestSupport::colorOver(
                SFSymbols::SymbolSurfaceColors::of(test.scheme).placeholderText, capsule);
            EXPECT_TRUE(ViewTestSupport::nearColor(glass, placeholder, 10))
                << "the magnifying glass " << glass.name().toStdString() << " for "
                << placeholder.name().toStdString();

            // A space is no query: the clear button shows and the strip stays.
            search->field()->setFocus();
            QTest::keyClicks(search->field(), QStringLiteral(" "));
            co_await settle();
            auto* clear = search->clearButton();
            CO_ASSERT_TRUE(clear->isVisible());
            EXPECT_TRUE(fade->isShown());
            const WindowPicture spaced(shown);
            const QColor cross = spaced.inkIn(*clear, QRectF(clear->rect()), capsule);
            const QColor secondary = ViewTestSupport::colorOver(
                SFSymbols::symbolQColor(SwiftUI::Color::secondary(), test.scheme), capsule);
            EXPECT_TRUE(ViewTestSupport::nearColor(cross, secondary, 10))
                << "the clear button " << cross.name().toStdString() << " for "
                << secondary.name().toStdString();

            // The first item's symbol, and a point of the bar beside the strip.
            const WindowPicture before(shown);
            QPoint ink = before.pixelOf(*strip, QPointF(17.5, 17.5));
            const QPoint bare = before.pixelOf(*bar->bar(), QPointF(3, bar->bar()->height() - 4.0));
            int farthest = -1;
            const QColor ground = before.image().pixelColor(bare);
            // The bar's material is of the appearance too.
            if (test.scheme == SwiftUI::ColorScheme::dark) {
                EXPECT_LT(ground.lightness(), 90) << "the bar's material " << ground.name().toStdString();
            } else {
                EXPECT_GT(ground.lightness(), 200) << "the bar's material " << ground.name().toStdString();
            }
            const QPoint from = before.pixelOf(*strip, QPointF(6, 6));
            const QPoint to = before.pixelOf(*strip, QPointF(29, 29));
            for (int y = from.y(); y < to.y(); ++y) {
                for (int x = from.x(); x < to.x(); ++x) {
                    const QColor pixel = before.image().pixelColor(x, y);
                    const int away = std::abs(pixel.red() - ground.red()) +
                                     std::abs(pixel.green() - ground.green()) +
                                     std::abs(pixel.blue() - ground.blue());
                    if (away > farthest) {
                        farthest = away;
                        ink = QPoint(x, y);
                    }
                }
            }
            CO_ASSERT_TRUE(farthest > 60);

            QTest::keyClicks(search->field(), QStringLiteral("a"));
            co_await Concurrency::sleep(Concurrency::milliseconds(50));
            EXPECT_NEAR(fade->opacity(), 0.5, 0.02) << "the strip's own fade, half way";
            EXPECT_NEAR(bar->barOpacity(), 2.0 / 3, 0.02) << "the bar's";
            const WindowPicture half(shown);
            EXPECT_NEAR(contrast(half, before, ink, bare), 0.5 * 2.0 / 3, 0.08) << "the picture half way";
            co_await Concurrency::sleep(Concurrency::milliseconds(60));
            EXPECT_EQ(fade->opacity(), 0);
            EXPECT_GT(bar->barOpacity(), 0.2);
            const WindowPicture out(shown);
            EXPECT_NEAR(contrast(out, before, ink, bare), 0, 0.05)
                << "the strip gone while the bar still fades";
            co_await advance(Concurrency::milliseconds(60));
            EXPECT_EQ(bar->bar(), nullptr);

            // Clearing brings both back.
            click(clear, QPoint(5, 5));
            co_await Concurrency::sleep(Concurrency::milliseconds(50));
            EXPECT_NEAR(fade->opacity(), 0.5, 0.05);
            co_await advance(Concurrency::milliseconds(120));
            EXPECT_EQ(fade->opacity(), 1);
            EXPECT_EQ(bar->barOpacity(), 1);

            modifier->popover()->close();
            window->close();
            co_await settle();
        }
    });
}

} // namespace PopoverSFSymbolPickerLookTests
