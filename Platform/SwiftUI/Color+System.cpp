#include "Platform/SwiftUI/Color.hpp"

namespace SwiftUI {
namespace {

// A colour with one value in the light appearance and another in the dark one, named as the system names it.
Color schemeColor(const char* name, NSColor light, NSColor dark) {
    return Color(NSColor::colorWithName(name, [light, dark](const NSAppearance& appearance) {
        bool isDark = appearance.bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
                      NSAppearanceNameDarkAqua;
        return isDark ? dark : light;
    }));
}

Color systemColor(const char* name, int red, int green, int blue, int darkRed, int darkGreen, int darkBlue) {
    return schemeColor(name, NSColor::colorWithSRGBRed(red / 255.0, green / 255.0, blue / 255.0, 1),
                       NSColor::colorWithSRGBRed(darkRed / 255.0, darkGreen / 255.0, darkBlue / 255.0, 1));
}

} // namespace

Color Color::primary() {
    static const Color color = schemeColor("labelColor", NSColor::colorWithSRGBRed(0, 0, 0, 0.85),
                                           NSColor::colorWithSRGBRed(1, 1, 1, 0.85));
    return color;
}

Color Color::secondary() {
    static const Color color = schemeColor("secondaryLabelColor", NSColor::colorWithSRGBRed(0, 0, 0, 0.5),
                                           NSColor::colorWithSRGBRed(1, 1, 1, 0.55));
    return color;
}

Color Color::tertiary() {
    static const Color color = schemeColor("tertiaryLabelColor", NSColor::colorWithSRGBRed(0, 0, 0, 0.25),
                                           NSColor::colorWithSRGBRed(1, 1, 1, 0.25));
    return color;
}

#define DESKLOOM_SYSTEM_COLOR(NAME, SYSTEM_NAME, R, G, B, DR, DG, DB)                                              \
    Color Color::NAME() {                                                                                        \
        static const Color color = systemColor(SYSTEM_NAME, R, G, B, DR, DG, DB);                                \
        return color;                                                                                            \
    }

DESKLOOM_SYSTEM_COLOR(red, "systemRedColor", 255, 59, 48, 255, 69, 58)
DESKLOOM_SYSTEM_COLOR(orange, "systemOrangeColor", 255, 149, 0, 255, 159, 10)
DESKLOOM_SYSTEM_COLOR(yellow, "systemYellowColor", 255, 204, 0, 255, 214, 10)
DESKLOOM_SYSTEM_COLOR(green, "systemGreenColor", 40, 205, 65, 50, 215, 75)
DESKLOOM_SYSTEM_COLOR(mint, "systemMintColor", 0, 199, 190, 102, 212, 207)
DESKLOOM_SYSTEM_COLOR(teal, "systemTealColor", 89, 173, 196, 106, 196, 220)
DESKLOOM_SYSTEM_COLOR(cyan, "systemCyanColor", 85, 190, 240, 90, 200, 245)
DESKLOOM_SYSTEM_COLOR(blue, "systemBlueColor", 0, 122, 255, 10, 132, 255)
DESKLOOM_SYSTEM_COLOR(indigo, "systemIndigoColor", 88, 86, 214, 94, 92, 230)
DESKLOOM_SYSTEM_COLOR(purple, "systemPurpleColor", 175, 82, 222, 191, 90, 242)
DESKLOOM_SYSTEM_COLOR(pink, "systemPinkColor", 255, 45, 85, 255, 55, 95)
DESKLOOM_SYSTEM_COLOR(brown, "systemBrownColor", 162, 132, 94, 172, 142, 104)
DESKLOOM_SYSTEM_COLOR(gray, "systemGrayColor", 142, 142, 147, 152, 152, 157)

#undef DESKLOOM_SYSTEM_COLOR

Color Color::accentColor() {
    static const Color color = systemColor("controlAccentColor", 0, 122, 255, 10, 132, 255);
    return color;
}

} // namespace SwiftUI
