/*
 * Builds colours that choose a light or dark variant when resolved, and separately answers whether
 * the application itself is dark.
 */
#include "Utils/Color/Color+Appearance.hpp"

#include "Platform/AppKit/NSApplication.hpp"

namespace Utils {

SwiftUI::Color dynamicColor(std::function<SwiftUI::Color()> light, std::function<SwiftUI::Color()> dark) {
    // The provider owns both closures, because the colour runs it after this call has returned.
    auto provider = [light = std::move(light), dark = std::move(dark)](const NSAppearance& appearance) {
        const auto& name = appearance.name();
        bool isDark = name == NSAppearanceNameVibrantDark || name == NSAppearanceNameDarkAqua;
        return (isDark ? dark() : light()).nsColor();
    };
    return SwiftUI::Color(NSColor::colorWithName(std::nullopt, std::move(provider)));
}

SwiftUI::Color dynamicColor(std::function<SwiftUI::Color()> light, SwiftUI::Color darkColor) {
    return dynamicColor(std::move(light), [darkColor = std::move(darkColor)] { return darkColor; });
}

bool isDarkAppearance() {
    // Best match reduces a variant such as high-contrast dark to one of the two names.
    auto match = NSApplication::shared().effectiveAppearance()->bestMatchFromAppearancesWithNames(
        {NSAppearanceNameDarkAqua, NSAppearanceNameAqua});
    return match == NSAppearanceNameDarkAqua;
}

} // namespace Utils
