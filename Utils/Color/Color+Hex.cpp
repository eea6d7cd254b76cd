/*
 * Converts between plain components and the two colour types, leaving hex parsing to the component
 * functions. Inbound calls parse first and then wrap the components as a colour; outbound calls
 * read the components and pack them into text, with both colour overloads ending in the one that
 * takes components.
 */
#include "Utils/Color/Color+Hex.hpp"

#include <cmath>
#include <cstdio>

namespace Utils {

namespace {

SwiftUI::Color colorFromComponents(const RGBAComponents& components) {
    return SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, components.red, components.green, components.blue,
                          components.alpha);
}

NSColor nsColorFromComponents(const RGBAComponents& components) {
    return NSColor::colorWithRed(components.red, components.green, components.blue, components.alpha);
}

std::uint32_t byteOf(double component) {
    double scaled = component * 255;
    // The negated comparison also catches NaN, which compares false with everything and must not
    // reach the integer cast.
    if (!(scaled > 0)) {
        return 0;
    }
    // Testing the upper bound first keeps infinity out of the cast.
    return scaled >= 255 ? 255u : static_cast<std::uint32_t>(std::trunc(scaled));
}

} // namespace

SwiftUI::Color colorFromHexString(std::string_view text) { return colorFromComponents(rgbaComponentsFromHexString(text)); }
SwiftUI::Color colorFromHex(std::uint64_t value) { return colorFromComponents(rgbaComponentsFromHex(value)); }
NSColor nsColorFromHexString(std::string_view text) { return nsColorFromComponents(rgbaComponentsFromHexString(text)); }
NSColor nsColorFromHex(std::uint64_t value) { return nsColorFromComponents(rgbaComponentsFromHex(value)); }

RGBAComponents rgbaComponents(const SwiftUI::Color& color) {
    auto resolved = color.resolve(SwiftUI::EnvironmentValues{});
    return {resolved.red, resolved.green, resolved.blue, resolved.opacity};
}

RGBAComponents rgbaComponents(const NSColor& color) {
    RGBAComponents components;
    color.getRed(&components.red, &components.green, &components.blue, &components.alpha);
    return components;
}

std::string hexString(const RGBAComponents& components) {
    // Each byte is at most 255, so the four fields cannot overlap: opaque red packs to 0xff0000ff.
    std::uint32_t value = byteOf(components.red) << 24 | byteOf(components.green) << 16 |
                          byteOf(components.blue) << 8 | byteOf(components.alpha);
    // The "#", eight digits and the terminator fill exactly ten characters.
    char text[10];
    std::snprintf(text, sizeof(text), "#%08x", value);
    return text;
}

std::string hexString(const SwiftUI::Color& color) { return hexString(rgbaComponents(color)); }
std::string hexString(const NSColor& color) { return hexString(rgbaComponents(color)); }

} // namespace Utils
