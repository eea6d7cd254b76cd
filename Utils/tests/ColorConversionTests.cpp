#include "Platform/AppKit/NSApplication.hpp"
#include "Utils/Color/Color+Appearance.hpp"
#include "Utils/Color/Color+Hex.hpp"
#include "Utils/Color/Color+Mixing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ColorConversionTests {

using SwiftUI::Color;
using Utils::RGBAComponents;

namespace {

const std::string invalidLine = "Invalid RGB string, assuming black color.\n";

void expectComponents(const RGBAComponents& actual, const RGBAComponents& expected, const std::string& label) {
    EXPECT_NEAR(actual.red, expected.red, 1e-6) << label;
    EXPECT_NEAR(actual.green, expected.green, 1e-6) << label;
    EXPECT_NEAR(actual.blue, expected.blue, 1e-6) << label;
    EXPECT_NEAR(actual.alpha, expected.alpha, 1e-6) << label;
}

} // namespace

TEST(RGBAComponents, HexTextTable) {
    struct Case {
        std::string text;
        RGBAComponents expected;
        bool complains;
    };
    const std::vector<Case> cases{
        {"#fff", {1, 1, 1, 1}, false},
        {"FFF", {1, 1, 1, 1}, false},
        {" #FfF\n", {1, 1, 1, 1}, false},
        {"#80FF0080", {128 / 255.0, 1, 0, 128 / 255.0}, false},
        {"#f008", {1, 0, 0, 8 / 15.0}, false},
        {"ff0000", {1, 0, 0, 1}, false},
        // One "#" goes; four characters remain and no digit can be read.
        {"##FFF", {0, 0, 0, 0}, false},
        // Eight characters, read past the 0X prefix.
        {"0XFFFFFF", {0, 1, 1, 1}, false},
        // Six characters of which only the first two are digits: the value 0xAB lands in blue.
        {"ABxyzw", {0, 0, 0xAB / 255.0, 1}, false},
        {"12345", {0, 0, 0, 1}, true},
        {"", {0, 0, 0, 1}, true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        auto components = Utils::rgbaComponentsFromHexString(c.text);
        auto printed = testing::internal::GetCapturedStdout();
        expectComponents(components, c.expected, "text '" + c.text + "'");
        EXPECT_EQ(printed, c.complains ? invalidLine : "") << c.text;
    }
}

TEST(RGBAComponents, HexIntegerTable) {
    expectComponents(Utils::rgbaComponentsFromHex(0xFF0000), {1, 0, 0, 1}, "red");
    // Below 0x1000000 the value is RRGGBB even when it was meant as RRGGBBAA.
    expectComponents(Utils::rgbaComponentsFromHex(0x00FF0080), {1, 0, 128 / 255.0, 1}, "00FF0080");
    expectComponents(Utils::rgbaComponentsFromHex(0x12233445566ULL), {0x33 / 255.0, 0x44 / 255.0, 0x55 / 255.0,
                                                                       0x66 / 255.0},
                     "bits above 32 ignored");
    expectComponents(Utils::rgbaComponentsFromHex(0x122334455ULL),
                     {0x22 / 255.0, 0x33 / 255.0, 0x44 / 255.0, 0x55 / 255.0}, "1 22 33 44 55");
}

TEST(Color, HexStringFormatsTruncatedLowerCaseRRGGBBAA) {
    EXPECT_EQ(Utils::hexString(Color::white()), "#ffffffff");
    EXPECT_EQ(Utils::hexString(Color(Color::RGBColorSpace::sRGB, 1, 0, 0)), "#ff0000ff");
    // 0.5 × 255 = 127.5 truncates to 127.
    EXPECT_EQ(Utils::hexString(Color(Color::RGBColorSpace::sRGB, 0.5, 0.5, 0.5, 0.5)), "#7f7f7f7f");
    EXPECT_EQ(Utils::hexString(NSColor::colorWithRed(0.5, 0, 1, 1)), "#7f00ffff");
    // Out-of-gamut components (a wide-gamut red) are clamped rather than wrapped.
    EXPECT_EQ(Utils::hexString(Color(Color::RGBColorSpace::displayP3, 1, 0, 0)), "#ff0000ff");

    // Every byte survives a round trip through text, so a colour does not drift with each save.
    for (int value = 0; value < 256; ++value) {
        char text[10];
        std::snprintf(text, sizeof(text), "#%02x%02x%02x%02x", value, 255 - value, value / 2, value);
        EXPECT_EQ(Utils::hexString(Utils::colorFromHexString(text)), text);
        EXPECT_EQ(Utils::hexString(Utils::nsColorFromHexString(text)), text);
    }
}

TEST(Color, OneMixServesBothSpellings) {
    Color red(Color::RGBColorSpace::sRGB, 1, 0, 0, 0.2);
    Color blue(Color::RGBColorSpace::sRGB, 0, 0, 1, 0);
    SwiftUI::EnvironmentValues environment;

    auto quarter = Utils::rgbaComponents(Utils::mixColors(red, blue, 0.25, environment));
    expectComponents(quarter, {0.75, 0, 0.25, 1}, "a quarter of the way toward blue, opaque");

    // Fractions outside 0...1 clamp; the result is opaque even though neither input is.
    expectComponents(Utils::rgbaComponents(Utils::mixColors(red, blue, -1, environment)), {1, 0, 0, 1}, "-1");
    expectComponents(Utils::rgbaComponents(Utils::mixColors(red, blue, 2, environment)), {0, 0, 1, 1}, "2");

    // `mixed` moves from its first colour toward its second; `blend` from its base (third) toward its overlay
    // (first). A caller that means "a toward b by t" gets the same colour from either.
    for (double t : {-1.0, 0.0, 0.1, 0.5, 0.9, 2.0}) {
        EXPECT_EQ(Utils::mixed(red, blue, environment, t), Utils::mixColors(red, blue, t, environment)) << t;
        EXPECT_EQ(Utils::blend(blue, environment, red, t), Utils::mixColors(red, blue, t, environment)) << t;
    }
    expectComponents(Utils::rgbaComponents(Utils::blend(blue, environment, red, -1)), {1, 0, 0, 1}, "blend -1: base");
    expectComponents(Utils::rgbaComponents(Utils::blend(blue, environment, red, 2)), {0, 0, 1, 1}, "blend 2: overlay");
}

TEST(Color, DynamicColorsAndTheDarkAppearanceQuery) {
    int lightCalls = 0;
    auto color = Utils::dynamicColor(
        [&lightCalls] {
            ++lightCalls;
            return Color::white();
        },
        Color::black());
    EXPECT_EQ(Utils::hexString(color), "#ffffffff");
    EXPECT_EQ(color.resolve(SwiftUI::EnvironmentValues{SwiftUI::ColorScheme::dark}), (Color::Resolved{0, 0, 0, 1}));
    EXPECT_EQ(lightCalls, 1);

    // Only the two dark names pick the dark colour; a high-contrast dark appearance gets the light one.
    auto nsColor = color.nsColor();
    for (const auto& [name, red] : std::vector<std::pair<NSAppearanceName, double>>{
             {NSAppearanceNameAqua, 1}, {NSAppearanceNameVibrantLight, 1}, {NSAppearanceNameDarkAqua, 0},
             {NSAppearanceNameVibrantDark, 0}, {NSAppearanceNameAccessibilityHighContrastDarkAqua, 1}}) {
        EXPECT_EQ(nsColor.resolvedForAppearance(*NSAppearance::appearanceNamed(name)).redComponent(), red) << name;
    }

    EXPECT_FALSE(Utils::isDarkAppearance());
    NSApplication::shared().setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameVibrantDark));
    EXPECT_TRUE(Utils::isDarkAppearance());
    NSApplication::shared().setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameVibrantLight));
    EXPECT_FALSE(Utils::isDarkAppearance());
    NSApplication::shared().setAppearance(nullptr);
    NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
    EXPECT_TRUE(Utils::isDarkAppearance());
    NSApplication::setSystemAppearance(nullptr);
}

} // namespace ColorConversionTests
