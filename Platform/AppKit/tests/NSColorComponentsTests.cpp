/*
 * Checks how colours are built from components, read back and carried between colour spaces. One
 * test sends hue, saturation and brightness through a table and back, one sorts colours into
 * component-based, catalog and pattern kinds and asks which of them convert, and one moves greys
 * and extended sRGB values across spaces. The tests share nothing but the tolerance, so their
 * order doesn't matter.
 */
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSImage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NSColorComponentsTests {

// Leaves room for the rounding of a few double operations only. A 0.5 kept in 8 bits would be off
// by about 0.002 and fail.
constexpr double tolerance = 1e-12;

TEST(NSColor, HueSaturationAndBrightnessMakeAndReadTheColourInItsOwnSpace) {
    struct Case {
        double hue, saturation, brightness;
        double red, green, blue;
    };
    // In the fourth row, hue 0.5 is cyan: brightness 0.8 is the largest component and 0.8 × (1 −
    // 0.5) = 0.4 the smallest, so red is 0.4 and green and blue are 0.8.
    for (const auto& c : std::vector<Case>{
             {0, 1, 1, 1, 0, 0},
             {1, 1, 1, 1, 0, 0}, // a full turn is red again
             {30.0 / 360, 1, 1, 1, 0.5, 0},
             {0.5, 0.5, 0.8, 0.4, 0.8, 0.8},
             {2.0 / 3, 1, 0.5, 0, 0, 0.5},
             {300.0 / 360, 0.25, 1, 1, 0.75, 1},
             {0.3, 0, 0.6, 0.6, 0.6, 0.6},
         }) {
        auto color = NSColor::colorWithColorSpaceHue(NSColorSpace::displayP3ColorSpace(), c.hue, c.saturation,
                                                     c.brightness, 0.5);
        std::string label = std::to_string(c.hue) + " " + std::to_string(c.saturation);
        // Compares addresses, so the accessor has to return the same shared object on each call.
        ASSERT_EQ(color.colorSpace(), &NSColorSpace::displayP3ColorSpace());
        EXPECT_NEAR(color.redComponent(), c.red, tolerance) << label;
        EXPECT_NEAR(color.greenComponent(), c.green, tolerance) << label;
        EXPECT_NEAR(color.blueComponent(), c.blue, tolerance) << label;
        EXPECT_EQ(color.alphaComponent(), 0.5);
        // Read back in the same space; a grey's hue and a full turn read as 0.
        double hue = c.saturation == 0 || c.hue == 1 ? 0 : c.hue;
        EXPECT_NEAR(color.hueComponent(), hue, tolerance) << label;
        EXPECT_NEAR(color.saturationComponent(), c.saturation, tolerance) << label;
        EXPECT_NEAR(color.brightnessComponent(), c.brightness, tolerance) << label;
    }
    EXPECT_EQ(NSColor::colorWithHue(0, 1, 1, 1), NSColor::colorWithSRGBRed(1, 0, 0, 1));
}

TEST(NSColor, ColourTypesAndWhichConvert) {
    auto pattern = NSColor::colorWithPatternImage(NSImage::initWithSize({4, 4}));
    // The provider ignores the appearance, so the conversion below gives white whichever
    // appearance is current.
    auto named =
        NSColor::colorWithName("labelColor", [](const NSAppearance&) { return NSColor::whiteColor(); });
    EXPECT_EQ(NSColor::colorWithWhite(0.5, 1).type(), NSColorType::componentBased);
    EXPECT_EQ(named.type(), NSColorType::catalog);
    EXPECT_EQ(pattern.type(), NSColorType::pattern);
    EXPECT_NE(pattern.patternImage(), nullptr);

    EXPECT_EQ(pattern.colorUsingColorSpace(NSColorSpace::sRGBColorSpace()), std::nullopt);
    EXPECT_EQ(named.colorUsingColorSpace(NSColorSpace::sRGBColorSpace()), NSColor::whiteColor());
    // Starting at −1 shows that getRed really writes: a pattern has no components, yet red must
    // come back as 0 and alpha as 1. A null pointer marks a component the caller doesn't want.
    CGFloat red = -1, alpha = -1;
    pattern.getRed(&red, nullptr, nullptr, &alpha);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(alpha, 1);
    // A new alpha keeps what the colour is.
    EXPECT_EQ(pattern.colorWithAlphaComponent(0.5).type(), NSColorType::pattern);
    EXPECT_EQ(named.colorWithAlphaComponent(0.5).type(), NSColorType::catalog);
    EXPECT_EQ(named.colorWithAlphaComponent(0.5).alphaComponent(), 0.5);
    EXPECT_EQ(NSColor::colorWithSRGBRed(1, 0, 0, 1).colorWithAlphaComponent(0.25),
              NSColor::colorWithSRGBRed(1, 0, 0, 0.25));
}

TEST(NSColorSpace, GreysAndExtendedSRGBConvert) {
    const auto& grey = NSColorSpace::genericGamma22GrayColorSpace();
    const auto& sRGB = NSColorSpace::sRGBColorSpace();
    const auto& extended = NSColorSpace::extendedSRGBColorSpace();
    EXPECT_EQ(grey.colorSpaceModel(), NSColorSpaceModel::gray);
    EXPECT_EQ(grey.numberOfColorComponents(), 1u);
    EXPECT_EQ(extended.colorSpaceModel(), NSColorSpaceModel::rgb);
    EXPECT_NE(extended, sRGB);

    // A grey is equal parts in every RGB space, at the luminance its gamma gives.
    for (const auto* target : {&sRGB, &NSColorSpace::displayP3ColorSpace()}) {
        auto converted = *NSColor::colorWithWhite(0.5, 0.3).colorUsingColorSpace(*target);
        // 0.5 to the power 2.2 is about 0.218 in linear light, which encodes to about 0.504.
        // Copying the 0.5 across unchanged would fail.
        double expected = NSColorSpace::encodedFromLinear(std::pow(0.5, 2.2));
        EXPECT_EQ(converted.redComponent(), converted.greenComponent());
        EXPECT_EQ(converted.redComponent(), converted.blueComponent());
        EXPECT_NEAR(converted.redComponent(), expected, tolerance);
        EXPECT_EQ(converted.alphaComponent(), 0.3);
    }
    // And back: the luminance of an RGB colour.
    auto backToGrey = *NSColor::colorWithSRGBRed(0.5, 0.5, 0.5, 1).colorUsingColorSpace(grey);
    // With equal parts the luminance is the linear value itself: 0.5 decodes to about 0.214, and
    // the grey's gamma turns that into about 0.496.
    EXPECT_NEAR(backToGrey.whiteComponent(), std::pow(NSColorSpace::linearFromEncoded(0.5), 1 / 2.2), 1e-9);

    // The extended range keeps values beyond 0...1, and crossing to sRGB changes no bit.
    auto wide = NSColor::colorWithColorSpace(extended, 1.25, -0.1, 0.3, 1);
    auto asSRGB = *wide.colorUsingColorSpace(sRGB);
    // Exact equality is meant here: clamping would give 1 and 0, and a detour through linear light
    // could leave rounding.
    EXPECT_EQ(asSRGB.redComponent(), 1.25);
    EXPECT_EQ(asSRGB.greenComponent(), -0.1);
    EXPECT_EQ(asSRGB.colorSpace(), &sRGB);
}

} // namespace NSColorComponentsTests
