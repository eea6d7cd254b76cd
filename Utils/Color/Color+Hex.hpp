#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Utils/Color/RGBAComponents.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Colours to and from hex text and integers. Colours made here are sRGB.
namespace Utils {

SwiftUI::Color colorFromHexString(std::string_view text);
SwiftUI::Color colorFromHex(std::uint64_t value);
NSColor nsColorFromHexString(std::string_view text);
NSColor nsColorFromHex(std::uint64_t value);

// The sRGB components: a view colour resolved in a default environment (appearance-dependent colours give
// their light variant), an application-kit colour in the current drawing appearance.
RGBAComponents rgbaComponents(const SwiftUI::Color& color);
RGBAComponents rgbaComponents(const NSColor& color);

// "#rrggbbaa" in lower case; each component times 255, truncated toward zero (0.5 gives 7f). Components
// outside 0...1 are clamped to it first, and a component that is not a number counts as 0.
std::string hexString(const SwiftUI::Color& color);
std::string hexString(const NSColor& color);
std::string hexString(const RGBAComponents& components);

} // namespace Utils
