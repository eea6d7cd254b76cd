/*
 * Checks how a colour is split into hue, saturation, brightness, alpha and a colour space, and how
 * edits through HSL or RGB values change those parts. Colours of several kinds are read first;
 * later tests build components directly, edit them and read them back. Hue, saturation and
 * brightness are what is stored, so edits that reach black, white or grey show which parts survive
 * although the visible colour no longer carries them.
 */
#include "FigmaColorPicker/Color/ColorComponents.hpp"
#include "FigmaColorPicker/Color/ColorModel.hpp"
#include "Platform/AppKit/NSImage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ColorComponentsTests {

using namespace FigmaColorPicker;

constexpr double tolerance = 1e-9;

// The last check holds because components freshly read from a colour start with no remembered HSL
// saturation.
void expectComponents(const ColorComponents& components, double hue, double saturation, double brightness,
                      double alpha, ColorSpace space, const std::string& label) {
    EXPECT_NEAR(components.hue, hue, tolerance) << label;
    EXPECT_NEAR(components.saturation, saturation, tolerance) << label;
    EXPECT_NEAR(components.brightness, brightness, tolerance) << label;
    EXPECT_NEAR(components.alpha, alpha, tolerance) << label;
    EXPECT_EQ(components.colorSpace, space) << label;
    EXPECT_EQ(components.achromaticHSLSaturation, 0) << label;
}

TEST(ColorComponents, ColoursAreReadInTheirOwnP3SpaceOrElseInSRGB) {
    // A catalog colour is read as sRGB even when it stands for a Display P3 colour.
    auto catalog = NSColor::colorWithName("systemOrangeColor", [](const NSAppearance&) {
        return NSColor::colorWithDisplayP3Red(1, 0.5, 0, 1);
    });
    // The conversion leaves 0...1 here. Its hue is the expected one, while the table row expects
    // saturation and brightness clamped to 1.
    auto catalogInSRGB = *catalog.colorUsingColorSpace(NSColorSpace::sRGBColorSpace());
    struct Case {
        std::string label;
        NSColor color;
        double hue, saturation, brightness, alpha;
        ColorSpace space;
    };
    // In the Display P3 row the largest channel is 0.6 and the smallest 0.2, so saturation is 0.4
    // / 0.6 = 2/3 and hue is (4 + (0.2 - 0.4) / 0.4) / 6 = 210/360. The extended row takes its hue
    // from the unclamped channels, (0.5 + 0.1) / 1.3 / 6; clamping them first would give 0.5 / 6.
    for (const auto& c : std::vector<Case>{
             {"sRGB orange", NSColor::colorWithSRGBRed(1, 0.5, 0, 0.25), 30.0 / 360, 1, 1, 0.25,
              ColorSpace::sRGB},
             {"Display P3 keeps its coordinates", NSColor::colorWithDisplayP3Red(0.2, 0.4, 0.6, 0.5),
              210.0 / 360, 2.0 / 3, 0.6, 0.5, ColorSpace::displayP3},
             // Out of range after the conversion: clamped, never beyond 0...1.
             {"extended sRGB",
              NSColor::colorWithColorSpace(NSColorSpace::extendedSRGBColorSpace(), 1.2, 0.5, -0.1, 1.5),
              (0.6 / 1.3) / 6, 1, 1, 1, ColorSpace::sRGB},
             {"grey", NSColor::colorWithWhite(1, 0.75), 0, 0, 1, 0.75, ColorSpace::sRGB},
             {"catalog", catalog, catalogInSRGB.hueComponent(), 1, 1, 1, ColorSpace::sRGB},
             {"pattern becomes opaque black", NSColor::colorWithPatternImage(NSImage::initWithSize({8, 8})),
              0, 0, 0, 1, ColorSpace::sRGB},
         }) {
        expectComponents(ColorComponents(c.color), c.hue, c.saturation, c.brightness, c.alpha, c.space,
                         c.label);
    }
    // The catalog colour really is outside sRGB: its brightness and saturation were clamped.
    EXPECT_GT(catalogInSRGB.brightnessComponent(), 1);
    EXPECT_GT(catalogInSRGB.saturationComponent(), 1);
}

TEST(ColorComponents, HSLReadsAndWritesRememberTheSaturationOfBlackAndWhite) {
    ColorComponents black(0.3, 0, 0, 1, ColorSpace::sRGB);
    EXPECT_EQ(black.lightness(), 0);
    EXPECT_EQ(black.hslSaturation(), 0);
    // At lightness 0 the HSL saturation formula would divide by zero, so the remembered value is
    // what is read back.
    black.achromaticHSLSaturation = 0.7;
    EXPECT_EQ(black.hslSaturation(), 0.7);

    ColorComponents midGrey(0.3, 0, 0.5, 1, ColorSpace::sRGB);
    EXPECT_EQ(midGrey.lightness(), 0.5);
    EXPECT_EQ(midGrey.hslSaturation(), 0);

    // HSL saturation 0.8 on white leaves white but is remembered; lightness 0.5 brings it back.
    ColorComponents white(0.3, 0, 1, 1, ColorSpace::sRGB);
    white.setHSLSaturation(0.8);
    EXPECT_EQ(white.brightness, 1);
    EXPECT_EQ(white.saturation, 0);
    EXPECT_EQ(white.hslSaturation(), 0.8);
    // Lightness 0.5 with HSL saturation 0.8 gives brightness 0.5 + 0.8 * 0.5 = 0.9 and saturation
    // 2 * (1 - 0.5 / 0.9) = 8/9.
    white.setLightness(0.5);
    EXPECT_NEAR(white.brightness, 0.9, tolerance);
    EXPECT_NEAR(white.saturation, 8.0 / 9, tolerance);
    EXPECT_NEAR(white.hslSaturation(), 0.8, tolerance);
    EXPECT_EQ(white.hue, 0.3);

    // Lightness 0 and 1 are black and white, each remembering the saturation it had before.
    for (double lightness : {0.0, 1.0}) {
        ColorComponents colour(0.6, 0.5, 0.8, 0.4, ColorSpace::displayP3);
        // Lightness is 0.8 * (1 - 0.5 / 2) = 0.6, so the HSL saturation to be remembered is (0.8 -
        // 0.6) / 0.4 = 0.5.
        double before = colour.hslSaturation();
        colour.setLightness(lightness);
        EXPECT_EQ(colour.brightness, lightness);
        EXPECT_EQ(colour.saturation, 0);
        EXPECT_NEAR(colour.hslSaturation(), before, tolerance);
        EXPECT_EQ(colour.hue, 0.6);
        EXPECT_EQ(colour.alpha, 0.4);
        EXPECT_EQ(colour.colorSpace, ColorSpace::displayP3);
    }
}

TEST(ColorComponents, RGBIsReadInTheOwnSpaceAndAGreyKeepsItsHue) {
    ColorComponents p3(0, 1, 1, 0.5, ColorSpace::displayP3);
    EXPECT_EQ(p3.red(), 1); // a P3 coordinate, not the sRGB value beyond 1
    EXPECT_EQ(p3.green(), 0);
    p3.setGreen(0.5);
    EXPECT_EQ(p3.colorSpace, ColorSpace::displayP3);
    EXPECT_NEAR(p3.hue, 30.0 / 360, tolerance);
    EXPECT_EQ(p3.alpha, 0.5);

    ColorComponents blue(0.6, 0.5, 0.8, 1, ColorSpace::sRGB, 0.3);
    // Equal channels have no hue of their own, so the old 0.6 stays, while the 0.3 passed in as
    // remembered saturation is cleared.
    blue.setRGB(0.4, 0.4, 0.4);
    EXPECT_EQ(blue.saturation, 0);
    EXPECT_NEAR(blue.brightness, 0.4, tolerance);
    EXPECT_EQ(blue.hue, 0.6);
    EXPECT_EQ(blue.achromaticHSLSaturation, 0); // every RGB write forgets it

    // A chromatic RGB write takes the colour's own hue.
    blue.setRed(1);
    // The channels are now 1, 0.4 and 0.4: red is largest and green equals blue, which gives hue
    // 0.
    EXPECT_EQ(blue.hue, 0);
    EXPECT_EQ(blue.value(ColorChannel::red), 1);
}

TEST(ColorComponents, HueOneAndZeroMakeTheSameRedAndStayAsWritten) {
    ColorComponents zero(0, 1, 1, 1, ColorSpace::sRGB);
    ColorComponents one(1, 1, 1, 1, ColorSpace::sRGB);
    EXPECT_EQ(zero.nsColor(), one.nsColor());
    EXPECT_EQ(one.nsColor(), NSColor::colorWithSRGBRed(1, 0, 0, 1));
    // Hue 1 is not folded to 0, so a control bound to it can stay at its upper end.
    EXPECT_EQ(one.hue, 1);
    EXPECT_EQ(one.value(ColorChannel::hue), 1);
}

TEST(ColorComponents, ModelsAndSpacesReadOnlyTheirOwnRawValues) {
    for (auto model : allColorModels) {
        EXPECT_EQ(colorModelFromRawValue(rawValue(model)), model);
    }
    EXPECT_EQ(title(ColorModel::hsb), "HSB");
    EXPECT_EQ(colorModelFromRawValue("HSB"), std::nullopt);
    EXPECT_EQ(colorSpaceFromRawValue("displayP3"), ColorSpace::displayP3);
    EXPECT_EQ(colorSpaceFromRawValue("srgb"), std::nullopt);
    // Addresses are compared, since the result must be the shared space object itself and not an
    // equal copy.
    EXPECT_EQ(&nsColorSpace(ColorSpace::displayP3), &NSColorSpace::displayP3ColorSpace());
}

} // namespace ColorComponentsTests
