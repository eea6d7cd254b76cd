/*
 * Looks system symbols up by name, applies size, weight, palette and variable value to them, and
 * judges the result by its recorded drawing settings and by its rendered pixels. Heavier weights
 * and lit layers are recognised by the total alpha they leave. A last test, separate from the
 * images, sends haptic requests through the shared performer and reads them back from a simulated
 * machine.
 */
#include "Platform/AppKit/NSHapticFeedbackManager.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/TestSupport/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace NSImageSymbolTests {

namespace {

// Asks for two pixels per point, so a 13 point symbol is proposed at 26 × 26. The rectangle is a
// local variable because the call takes a pointer to it.
CGImageRef symbolPixels(const std::shared_ptr<NSImage>& image) {
    NSRect rect{{0, 0}, {image->size().width * 2, image->size().height * 2}};
    return image->CGImageForProposedRect(&rect, nullptr, {});
}

// The sum of the image's alpha: how much ink it carries.
std::int64_t symbolInk(const CGImageRef& image) {
    // An opaque 48 × 48 image sums to 2304 × 255 = 587,520. Sums are comparable only between
    // images drawn at the same size.
    std::int64_t ink = 0;
    for (std::size_t y = 0; y < image->height(); ++y) {
        for (std::size_t x = 0; x < image->width(); ++x) {
            ink += TestImages::pixelAt(image, x, y).a;
        }
    }
    return ink;
}

} // namespace

TEST(NSImageSymbols, AKnownNameIsDrawnAndAnUnknownOneIsNothing) {
    auto image = NSImage::imageWithSystemSymbolName("magnifyingglass", "Search");
    ASSERT_TRUE(image);
    // With no configuration applied, the symbol has this size and the regular weight.
    EXPECT_EQ(image->size(), (NSSize{13, 13}));
    ASSERT_TRUE(image->symbolDrawing());
    EXPECT_EQ(image->symbolDrawing()->name, "magnifyingglass");
    EXPECT_EQ(image->symbolDrawing()->weight, Symbols::SymbolWeight::regular);
    EXPECT_EQ(image->accessibilityDescription(), "Search");
    EXPECT_GT(symbolInk(symbolPixels(image)), 0);

    // A stored profile may name anything; a name is looked up, never read as a path.
    for (const char* name : {"no.such.symbol", "", "../../../etc/passwd", "glyphs", "magnifyingglass.svg"}) {
        // The last name is a known one with a file suffix: it must fail as well, so no suffix is
        // stripped before the lookup.
        EXPECT_FALSE(NSImage::imageWithSystemSymbolName(name, std::nullopt)) << name;
    }
    // An image that is not a symbol gives null here, not an unchanged copy, so callers have to
    // check the result.
    EXPECT_FALSE(NSImage::initWithSize({4, 4})->imageWithSymbolConfiguration(
        NSImageSymbolConfiguration::configurationWithPointSize(20, NSFontWeightBold)));
}

TEST(NSImageSymbols, ConfigurationsSetSizeWeightAndColours) {
    auto base = NSImage::imageWithSystemSymbolName("square.stack.3d.up", std::nullopt);
    ASSERT_TRUE(base);
    auto regular = base->imageWithSymbolConfiguration(
        NSImageSymbolConfiguration::configurationWithPointSize(24, NSFontWeightRegular));
    auto bold = base->imageWithSymbolConfiguration(
        NSImageSymbolConfiguration::configurationWithPointSize(24, NSFontWeightBold));
    auto light = base->imageWithSymbolConfiguration(
        NSImageSymbolConfiguration::configurationWithPointSize(24, NSFontWeightUltraLight));
    ASSERT_TRUE(regular && bold && light);
    EXPECT_EQ(bold->size(), (NSSize{24, 24}));
    EXPECT_EQ(bold->symbolDrawing()->weight, Symbols::SymbolWeight::bold);
    // All three are 24 points, so a difference in ink can only come from the weight.
    EXPECT_GT(symbolInk(symbolPixels(bold)), symbolInk(symbolPixels(regular)));
    EXPECT_LT(symbolInk(symbolPixels(light)), symbolInk(symbolPixels(regular)));

    // Starts from the bold image and not from the base, so the 24 points below have to come from
    // the earlier configuration.
    auto palette = bold->imageWithSymbolConfiguration(NSImageSymbolConfiguration::configurationWithPaletteColors(
        {NSColor::colorWithSRGBRed(1, 0, 0, 1), NSColor::colorWithSRGBRed(0, 0, 1, 1)}));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->symbolDrawing()->pointSize, 24) << "a later configuration keeps the size";
    EXPECT_EQ(palette->symbolDrawing()->renderingMode, Symbols::SymbolRenderingMode::palette);
    ASSERT_EQ(palette->symbolDrawing()->styles.size(), 2u);
    EXPECT_EQ(palette->symbolDrawing()->styles[1], (Symbols::SymbolColor{0, 0, 1, 1}));
    auto pixels = symbolPixels(palette);
    bool sawRed = false;
    // Stops after the first row that shows red, so blue is allowed but not required. Without the
    // flag, an image with no opaque pixel would pass unnoticed.
    for (std::size_t y = 0; y < pixels->height() && !sawRed; ++y) {
        for (std::size_t x = 0; x < pixels->width(); ++x) {
            auto pixel = TestImages::pixelAt(pixels, x, y);
            // Partly covered edge pixels are blended and need not equal a palette colour, so only
            // opaque ones are compared.
            if (pixel.a == 255) {
                sawRed = sawRed || pixel == TestImages::red;
                EXPECT_TRUE(pixel == TestImages::red || pixel == TestImages::blue) << pixel;
            }
        }
    }
    EXPECT_TRUE(sawRed);
}

TEST(NSImageSymbols, AVariableValueLightsItsShareOfTheLayers) {
    auto none = NSImage::imageWithSystemSymbolName("wifi", 0.0, std::nullopt);
    auto full = NSImage::imageWithSystemSymbolName("wifi", 1.0, std::nullopt);
    ASSERT_TRUE(none && full);
    // Zero has to be kept as a value of its own, distinct from having no variable value.
    EXPECT_EQ(none->symbolDrawing()->variableValue, 0.0);
    EXPECT_LT(symbolInk(symbolPixels(none)), symbolInk(symbolPixels(full)));
    // Values above the range are clamped: 7.5 is stored as 1.0.
    EXPECT_EQ(NSImage::imageWithSystemSymbolName("wifi", 7.5, std::nullopt)->symbolDrawing()->variableValue, 1.0);
}

TEST(NSHapticFeedbackManager, TheTrackpadRecordsEveryRequest) {
    auto machine = Simulator::Machine::make();
    // Has to be in place before the requests are made, as they are read back from this machine.
    // Declared after it, the installation is also undone first.
    Simulator::Machine::Installation installed(machine);
    auto& performer = NSHapticFeedbackManager::defaultPerformer();
    performer.performFeedbackPattern(NSHapticFeedbackPattern::generic, NSHapticFeedbackPerformanceTime::now);
    performer.performFeedbackPattern(NSHapticFeedbackPattern::alignment, NSHapticFeedbackPerformanceTime::defaultTime);
    // Each pair is the pattern and then the time: generic is 0 and now is 1, alignment is 1 and
    // the default time is 0. Requests keep their order.
    EXPECT_EQ(machine->haptics().requests(),
              (std::vector<Simulator::HapticFeedback::Request>{{0, 1}, {1, 0}}));
}

} // namespace NSImageSymbolTests
