/*
 * Converts colours between sRGB and Display P3, matches appearances against a list of names, and
 * resolves dynamic colours, whose provider picks a colour for the appearance it is given. That
 * appearance is the current drawing one if there is one, and otherwise the application's. The
 * application is shared state, so the last test has to put its appearance back.
 */
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSColor.hpp"

#include <gtest/gtest.h>

namespace NSColorTests {

TEST(NSColorSpace, ConvertsBetweenSRGBAndDisplayP3BothWays) {
    const auto& sRGB = NSColorSpace::sRGBColorSpace();
    const auto& p3 = NSColorSpace::displayP3ColorSpace();
    // Red of sRGB lies inside the wider P3 gamut, so its components stay between 0 and 1, but
    // green and blue are no longer 0. The expected figures are rounded to four places, hence the
    // coarse 1e-3.
    auto red = sRGB.convertComponents({1, 0, 0}, p3);
    EXPECT_NEAR(red[0], 0.9175, 1e-3);
    EXPECT_NEAR(red[1], 0.2003, 1e-3);
    EXPECT_NEAR(red[2], 0.1386, 1e-3);
    auto back = p3.convertComponents(red, sRGB);
    EXPECT_NEAR(back[0], 1, 1e-9);
    EXPECT_NEAR(back[1], 0, 1e-9);
    EXPECT_NEAR(back[2], 0, 1e-9);
    // White stays white.
    auto white = p3.convertComponents({1, 1, 1}, sRGB);
    EXPECT_NEAR(white[0], 1, 1e-9);
    EXPECT_NEAR(white[2], 1, 1e-9);
}

TEST(NSAppearance, BestMatchFallsBackToTheFamilyItBelongsTo) {
    // Dark stands first, so simply taking the first entry would fail for the two light
    // appearances.
    const std::vector<NSAppearanceName> lightOrDark{NSAppearanceNameDarkAqua, NSAppearanceNameAqua};
    struct Case {
        NSAppearanceName name;
        NSAppearanceName match;
    };
    for (const auto& c : std::vector<Case>{{NSAppearanceNameAqua, NSAppearanceNameAqua},
                                           {NSAppearanceNameDarkAqua, NSAppearanceNameDarkAqua},
                                           {NSAppearanceNameVibrantDark, NSAppearanceNameDarkAqua},
                                           {NSAppearanceNameVibrantLight, NSAppearanceNameAqua},
                                           {NSAppearanceNameAccessibilityHighContrastDarkAqua, NSAppearanceNameDarkAqua},
                                           {NSAppearanceNameAccessibilityHighContrastVibrantDark,
                                            NSAppearanceNameDarkAqua}}) {
        EXPECT_EQ(NSAppearance::appearanceNamed(c.name)->bestMatchFromAppearancesWithNames(lightOrDark), c.match)
            << c.name;
    }
    // A dark appearance is not matched to a light one when the list has nothing dark.
    EXPECT_EQ(NSAppearance::appearanceNamed(NSAppearanceNameVibrantDark)
                  ->bestMatchFromAppearancesWithNames({NSAppearanceNameAqua}),
              std::nullopt);
    EXPECT_EQ(NSAppearance::appearanceNamed("NSAppearanceNameSolarized"), nullptr);
}

TEST(NSColor, DynamicColorsResolveInTheCurrentDrawingAppearance) {
    auto color = NSColor::colorWithName(std::nullopt, [](const NSAppearance& appearance) {
        return appearance.name() == NSAppearanceNameDarkAqua ? NSColor::colorWithRed(0.1, 0.2, 0.3, 1)
                                                             : NSColor::colorWithDisplayP3Red(1, 1, 1, 0.5);
    });
    CGFloat red = 0, green = 0, blue = 0, alpha = 0;
    color.getRed(&red, &green, &blue, &alpha);
    // White is 1, 1, 1 in both spaces, so this holds within rounding whether or not the components
    // are converted.
    EXPECT_NEAR(red, 1, 1e-9);
    EXPECT_EQ(alpha, 0.5);

    // The same colour object must ask its provider again: a result kept from the first reading
    // would still give 1 for red.
    NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua)->performAsCurrentDrawingAppearance([&] {
        color.getRed(&red, &green, &blue, &alpha);
    });
    EXPECT_EQ(red, 0.1);
    EXPECT_EQ(blue, 0.3);

    // Without a drawing appearance the application's own decides.
    NSApplication::shared().setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
    EXPECT_EQ(color.redComponent(), 0.1);
    // Left set, the dark appearance would leak into tests that run later in this process.
    NSApplication::shared().setAppearance(nullptr);
    EXPECT_EQ(color.colorUsingColorSpace(NSColorSpace::displayP3ColorSpace())->redComponent(), 1);
}

} // namespace NSColorTests
