/*
 * Checks the conversion between colours and hex text in both directions, and the pattern that
 * names the digit groups. Formatting rounds the colour's own components and drops the opacity;
 * parsing yields a colour in the space the caller passes, or nothing when the text does not fit.
 */
#include "FigmaColorPicker/Color/NSColor+Hex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ColorHexTests {

using namespace FigmaColorPicker;

TEST(ColorHex, FormatsOwnComponentsRoundingHalvesUp) {
    struct Case {
        NSColor color;
        const char* hex;
    };
    // 0.25 * 255 = 63.75 rounds to 64 (40) and 0.75 * 255 = 191.25 to 191 (bf). The blue that is
    // not a number comes out as 00.
    for (const auto& c : std::vector<Case>{
             {NSColor::colorWithSRGBRed(1, 0.5, 0, 1), "ff8000"}, // 127.5 rounds away from zero
             {NSColor::colorWithSRGBRed(0, 0, 0, 0.3), "000000"}, // no opacity
             {NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 1), "336699"},
             {NSColor::colorWithSRGBRed(0.25, 0.75, 1, 1), "40bfff"},
             // Outside the contract (components beyond 0...1, not a number): still six digits.
             {NSColor::colorWithSRGBRed(1.2, -0.1, std::nan(""), 1), "ff0000"},
             // Display P3 coordinates as they are, not converted to sRGB.
             {NSColor::colorWithDisplayP3Red(1, 0.5, 0, 1), "ff8000"},
         }) {
        EXPECT_EQ(hexString(c.color), c.hex) << c.hex;
    }
}

TEST(ColorHex, ParsesSixOrEightDigitsWithAnOptionalHash) {
    struct Case {
        const char* text;
        double red, green, blue, alpha;
    };
    // Hex 80 is 128, so green is 128/255 and not exactly 0.5. Without a fourth pair the alpha is
    // 1; a fourth pair of 00 makes it 0.
    for (const auto& c : std::vector<Case>{
             {"#ff8000", 1, 128.0 / 255, 0, 1},
             {"ff8000", 1, 128.0 / 255, 0, 1},
             {"FF8000", 1, 128.0 / 255, 0, 1},
             {"ff800080", 1, 128.0 / 255, 0, 128.0 / 255},
             {"#0aBc1F00", 10.0 / 255, 188.0 / 255, 31.0 / 255, 0},
         }) {
        auto color = colorWithHex(c.text, NSColorSpace::displayP3ColorSpace());
        ASSERT_TRUE(color.has_value()) << c.text;
        EXPECT_EQ(*color, NSColor::colorWithDisplayP3Red(c.red, c.green, c.blue, c.alpha)) << c.text;
    }
}

TEST(ColorHex, RejectsEverythingElse) {
    for (const char* text : {
             "",
             "#",
             "#fff",
             "fff",
             "ff800",
             "ff8000f",
             "ff8000fff",
             "##ff8000",
             "ff8000 ",
             " ff8000",
             "ff8000\n",
             "ff 8000",
             "gg8000",
             "0xff8000",
             "ff8000#",
             // Decimal digits of other scripts match the pattern's "\d" but are not hexadecimal digits.
             "ff\u0660\u066000",
             "\uff11\uff12\uff13\uff14\uff15\uff16",
             "ff80\U0001D7CE\U0001D7CE",
         }) {
        // White space is refused as well, so trimming is left to the caller.
        EXPECT_EQ(colorWithHex(text, NSColorSpace::sRGBColorSpace()), std::nullopt) << text;
    }
}

TEST(ColorHex, ThePatternNamesItsGroups) {
    auto match = hexPattern().firstMatch("#FF8000", {}, NSRange{0, 7});
    ASSERT_TRUE(match.has_value());
    // The hash takes index 0 and red takes 1 and 2, so green starts at 3. The absent alpha group
    // reports NSNotFound as its location.
    EXPECT_EQ(match->rangeWithName("green"), (NSRange{3, 2}));
    EXPECT_EQ(match->rangeWithName("alpha").location, NSNotFound);
    // Both calls must return the same shared pattern object.
    EXPECT_EQ(&hexPattern(), &hexPattern());
}

} // namespace ColorHexTests
