/*
 * Converts the editing spaces to and from raw text and to their AppKit colour spaces. The forward
 * conversions give sRGB for whatever is not Display P3, while reading text rejects other
 * spellings.
 */
#include "FigmaColorPicker/Color/ColorSpace.hpp"

namespace FigmaColorPicker {

std::string rawValue(ColorSpace space) {
    return space == ColorSpace::displayP3 ? "displayP3" : "sRGB";
}

std::optional<ColorSpace> colorSpaceFromRawValue(std::string_view text) {
    if (text == "sRGB") {
        return ColorSpace::sRGB;
    }
    if (text == "displayP3") {
        return ColorSpace::displayP3;
    }
    return std::nullopt;
}

const NSColorSpace& nsColorSpace(ColorSpace space) {
    return space == ColorSpace::displayP3 ? NSColorSpace::displayP3ColorSpace()
                                          : NSColorSpace::sRGBColorSpace();
}

} // namespace FigmaColorPicker
