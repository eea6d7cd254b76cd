#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <gtest/gtest.h>

namespace ColorTests {

using SwiftUI::Color;
using SwiftUI::ColorScheme;
using SwiftUI::EnvironmentValues;

TEST(Color, ResolvesEachColorSpaceToGammaEncodedSRGB) {
    // Display P3's pure red lies outside sRGB: extended components, not clipped ones.
    auto p3Red = Color(Color::RGBColorSpace::displayP3, 1, 0, 0).resolve({});
    EXPECT_NEAR(p3Red.red, 1.0931, 1e-3);
    EXPECT_NEAR(p3Red.green, -0.2267, 1e-3);
    EXPECT_NEAR(p3Red.blue, -0.1501, 1e-3);

    // A grey is the same grey in both spaces (same white point and curve).
    auto p3Grey = Color(Color::RGBColorSpace::displayP3, 0.5, 0.5, 0.5, 0.25).resolve({});
    EXPECT_NEAR(p3Grey.red, 0.5, 1e-6);
    EXPECT_NEAR(p3Grey.blue, 0.5, 1e-6);
    EXPECT_FLOAT_EQ(p3Grey.opacity, 0.25f);

    // Linear 0.5 is encoded sRGB 0.7354.
    auto linear = Color(Color::RGBColorSpace::sRGBLinear, 0.5, 0, 1).resolve({});
    EXPECT_NEAR(linear.red, 0.7354, 1e-4);
    EXPECT_FLOAT_EQ(linear.green, 0);
    EXPECT_FLOAT_EQ(linear.blue, 1);
}

TEST(Color, ApplicationKitColorsFollowTheEnvironmentsScheme) {
    auto provider = [](const NSAppearance& appearance) {
        return appearance.name() == NSAppearanceNameDarkAqua ? NSColor::blackColor() : NSColor::whiteColor();
    };
    Color dynamic(NSColor::colorWithName(std::nullopt, provider));
    EXPECT_EQ(dynamic.resolve(EnvironmentValues{ColorScheme::light}), (Color::Resolved{1, 1, 1, 1}));
    EXPECT_EQ(dynamic.resolve(EnvironmentValues{ColorScheme::dark}), (Color::Resolved{0, 0, 0, 1}));

    // The environment decides, not the application's own appearance.
    NSApplication::shared().setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
    EXPECT_EQ(dynamic.resolve(EnvironmentValues{}), (Color::Resolved{1, 1, 1, 1}));
    NSApplication::shared().setAppearance(nullptr);

    Color p3(NSColor::colorWithDisplayP3Red(1, 0, 0, 1));
    EXPECT_NEAR(p3.resolve({}).red, 1.0931, 1e-3);
}

TEST(Color, EqualityAndHashFollowTheValue) {
    Color a(Color::RGBColorSpace::sRGB, 0.2, 0.4, 0.6);
    EXPECT_EQ(a, Color(Color::RGBColorSpace::sRGB, 0.2, 0.4, 0.6));
    EXPECT_EQ(std::hash<Color>{}(a), std::hash<Color>{}(Color(Color::RGBColorSpace::sRGB, 0.2, 0.4, 0.6)));
    EXPECT_NE(a, Color(Color::RGBColorSpace::displayP3, 0.2, 0.4, 0.6));
    EXPECT_NE(a, Color(Color::RGBColorSpace::sRGB, 0.2, 0.4, 0.6, 0.5));

    auto provider = [](const NSAppearance&) { return NSColor::whiteColor(); };
    Color dynamic(NSColor::colorWithName(std::nullopt, provider));
    Color copy = dynamic;
    EXPECT_EQ(dynamic, copy);
    EXPECT_NE(dynamic, Color(NSColor::colorWithName(std::nullopt, provider)));
}

} // namespace ColorTests
