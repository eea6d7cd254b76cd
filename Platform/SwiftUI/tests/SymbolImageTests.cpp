#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <QLabel>
#include <QToolButton>

namespace SymbolImageTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using SwiftUI::FontWeight;

// The width in pixels of the horizontal stroke the middle column of a picture crosses: its coverage summed.
double strokeWidthAcrossMiddle(const QImage& picture) {
    double width = 0;
    for (int y = 0; y < picture.height(); ++y) {
        width += qAlpha(picture.pixel(picture.width() / 2, y)) / 255.0;
    }
    return width;
}

TEST(SymbolImage, AWeightMovesEveryEdgeByItsShareOfTheSizeEvenBelowAPixel) {
    // "minus" is a bar a sixteenth of the symbol high: two pixels at 16 points and two pixels a point. Each
    // weight moves both of its edges by its share of the 32 pixels.
    struct Case {
        FontWeight weight;
        double width;
    };
    const std::vector<Case> cases{
        {FontWeight::light, 2 - 2 * 0.015 * 32},  {FontWeight::regular, 2},
        {FontWeight::medium, 2 + 2 * 0.015 * 32}, {FontWeight::semibold, 2 + 2 * 0.025 * 32},
        {FontWeight::bold, 2 + 2 * 0.035 * 32},
    };
    for (const auto& test : cases) {
        const auto picture = SwiftUI::symbolImage("minus", 16, test.weight, Qt::black, 2);
        ASSERT_EQ(picture.size(), QSize(32, 32));
        EXPECT_EQ(picture.devicePixelRatio(), 2);
        EXPECT_NEAR(strokeWidthAcrossMiddle(picture), test.width, 0.1) << static_cast<int>(test.weight);
    }
    // A large heavy symbol grows without gaps and stays inside its square.
    const auto heavy = SwiftUI::symbolImage("plus", 51, FontWeight::black, Qt::black, 2);
    EXPECT_NEAR(qAlpha(heavy.pixel(51, 51)), 255, 1);
    EXPECT_EQ(qAlpha(heavy.pixel(0, 0)), 0);
}

TEST(SymbolImage, EachDrawingIsDrawnOnceAndItsColourIsItsOwn) {
    const auto first = SwiftUI::symbolImage("xmark", 10, FontWeight::bold, QColor(0, 0, 0, 184), 2);
    const auto again = SwiftUI::symbolImage("xmark", 10, FontWeight::bold, QColor(0, 0, 0, 184), 2);
    EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "asked for again, the same picture";
    const auto white = SwiftUI::symbolImage("xmark", 10, FontWeight::bold, Qt::white, 2);
    EXPECT_NE(first.cacheKey(), white.cacheKey());
    EXPECT_EQ(SymbolPictures::inkArea(first), SymbolPictures::inkArea(white));
    EXPECT_EQ(SymbolPictures::inkColour(white, white.rect(), Qt::transparent).rgb(), QColor(Qt::white).rgb());
    EXPECT_TRUE(SwiftUI::symbolImage("no.such.symbol", 10, FontWeight::bold, Qt::white, 2).isNull());

    // A resizable image fills the size it is given, in its font's weight.
    const auto image = SwiftUI::Image::systemName("minus").resizable().fontWeight(FontWeight::bold);
    const auto drawing = image.drawing({}, 16);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->pointSize, 16);
    EXPECT_EQ(drawing->weight, Symbols::SymbolWeight::bold);
    EXPECT_NEAR(strokeWidthAcrossMiddle(SwiftUI::symbolImage(image, SwiftUI::ColorScheme::light, 16)),
                0.85 * (2 + 2 * 0.035 * 32), 0.2);
}

class TemplateSymbol : public ViewTest {
protected:
    ~TemplateSymbol() override { NSApplication::setSystemAppearance(nullptr); }

    // The ink of `widget` in the window's picture, against the window's background.
    int inkLightness(const QWidget& widget) const {
        const auto picture = NSWindowImage(*window, 2);
        const auto box = SymbolPictures::rectInWindowPicture(*window, widget, 2);
        return SymbolPictures::inkColour(picture, box, picture.pixelColor(box.topLeft())).lightness();
    }

    std::shared_ptr<NSWindow> window;
};

TEST_F(TemplateSymbol, AControlsSymbolIsDrawnInTheAppearanceItIsDrawnIn) {
    run([&]() -> Task<void> {
        window = NSWindow::make(CGRectMake(200, 200, 200, 60), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::colorWithWhite(0.5, 1));
        auto* root = new QWidget();
        auto* button = new QToolButton(root);
        button->setAutoRaise(true);
        button->setGeometry(10, 10, 40, 40);
        SwiftUI::setSymbol(*button, SwiftUI::Image::systemName("plus").font(20, FontWeight::bold), 20);
        auto* label = new QLabel(root);
        label->setGeometry(60, 10, 40, 40);
        SwiftUI::setSymbol(
            *label,
            SwiftUI::Image::systemName("chevron.right").foregroundStyle({SwiftUI::Color::secondary()}), 20);
        // A view that keeps a scheme of its own keeps it for its symbols too.
        auto* forced = new QWidget(root);
        forced->setGeometry(110, 10, 40, 40);
        SwiftUI::setEnvironmentValue(*forced, SwiftUI::colorSchemeEnvironmentKey,
                                     static_cast<int>(SwiftUI::ColorScheme::dark));
        auto* forcedLabel = new QLabel(forced);
        forcedLabel->setGeometry(0, 0, 40, 40);
        SwiftUI::setSymbol(*forcedLabel, SwiftUI::Image::systemName("plus"), 20);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();

        // Grey ground: light ink lies above its lightness, dark ink below.
        EXPECT_LT(inkLightness(*button), 60);
        EXPECT_LT(inkLightness(*label), 120);
        EXPECT_GT(inkLightness(*forcedLabel), 200);

        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
        EXPECT_GT(inkLightness(*button), 200) << "drawn again in the dark appearance's ink";
        EXPECT_GT(inkLightness(*label), 140);
        EXPECT_GT(inkLightness(*forcedLabel), 200);

        // The window's own appearance wins over the application's.
        window->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));
        EXPECT_LT(inkLightness(*button), 60);

        // The same symbol again changes nothing; none takes it away.
        const auto shown = button->icon().cacheKey();
        SwiftUI::setSymbol(*button, SwiftUI::Image::systemName("plus").font(20, FontWeight::bold), 20);
        EXPECT_EQ(button->icon().cacheKey(), shown);
        SwiftUI::setSymbol(*button, std::nullopt, 20);
        EXPECT_TRUE(button->icon().isNull());
        (void)NSWindowImage(*window, 1);
        EXPECT_TRUE(button->icon().isNull()) << "nothing draws it back";
        window.reset();
    });
}

} // namespace SymbolImageTests
