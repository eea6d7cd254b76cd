#pragma once

#include <cstdint>
#include <string_view>

namespace Utils {

// Gamma-encoded sRGB red, green, blue and alpha, each nominally 0...1.
struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const RGBAComponents&, const RGBAComponents&) = default;
};

// Hex text: an optional "#" and 3, 4, 6 or 8 hexadecimal digits (RGB, RGBA, RRGGBB, RRGGBBAA), white space
// around it ignored. The form is chosen by the number of characters after the "#"; digits are read from the
// start and reading stops at the first character that is not one, so a text of the right length with other
// characters gives the value of its leading digits (0 when there are none). Any other length prints
// "Invalid RGB string, assuming black color." and gives opaque black.
RGBAComponents rgbaComponentsFromHexString(std::string_view text);

// 0xRRGGBB below 0x1000000, else 0xRRGGBBAA from the low 32 bits.
RGBAComponents rgbaComponentsFromHex(std::uint64_t value);

} // namespace Utils
