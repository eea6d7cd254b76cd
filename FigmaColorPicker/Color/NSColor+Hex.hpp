#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"

#include <optional>
#include <string>
#include <string_view>

// The picker's own hexadecimal forms of a colour. They differ from the shared hex helpers on purpose: halves
// round away from zero, there are no short forms, and the opacity is never written.
namespace FigmaColorPicker {

// Six lower-case digits for the colour's own red, green and blue (no conversion to another space), each × 255
// rounded half away from zero; no "#", no opacity. Meant for RGB colours with components in 0...1; a
// component outside that range (or not a number) is held to it.
std::string hexString(const NSColor& color);

// A colour in `colorSpace` from an optional single "#" and six or eight hexadecimal digits (the last two the
// opacity), letters in either case, nothing before or after; nothing for any other text.
std::optional<NSColor> colorWithHex(std::string_view text, const NSColorSpace& colorSpace);

// The expression behind `colorWithHex`, with the groups "red", "green", "blue" and "alpha"; compiled once.
const NSRegularExpression& hexPattern();

} // namespace FigmaColorPicker
