#pragma once

#include "Platform/AppKit/NSColorSpace.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace FigmaColorPicker {

// The spaces the picker edits in: every colour it writes is made in one of them.
enum class ColorSpace { sRGB, displayP3 };

std::string rawValue(ColorSpace space);
// Exactly "sRGB" and "displayP3".
std::optional<ColorSpace> colorSpaceFromRawValue(std::string_view rawValue);
const NSColorSpace& nsColorSpace(ColorSpace space);

} // namespace FigmaColorPicker
