#pragma once

#include "FigmaColorPicker/Color/ColorSpace.hpp"
#include "Platform/AppKit/NSColor.hpp"

namespace FigmaColorPicker {

// One channel of `ColorComponents` that an input reads and writes on its own. The first four are stored; the
// others are derived on every read and converted back on every write.
enum class ColorChannel { hue, saturation, brightness, alpha, lightness, hslSaturation, red, green, blue };

// The colour being edited, kept as hue, saturation and brightness (each 0...1) with an alpha, in the space
// every colour made from it uses. HSL and RGB are derived. The only other state is the HSL saturation to
// report for black and white, where HSL saturation has no meaning of its own, so moving the lightness away
// from 0 or 1 brings back the saturation the user had. A plain value without equality: equal-looking
// components can stand for different edits.
struct ColorComponents {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
    ColorSpace colorSpace = ColorSpace::sRGB;
    double achromaticHSLSaturation = 0;

    ColorComponents(double hue, double saturation, double brightness, double alpha, ColorSpace colorSpace,
                    double achromaticHSLSaturation = 0);
    // Display P3 colours stay Display P3; any other colour (another RGB space, grey, catalog, pattern) is
    // read in sRGB, and one that has no sRGB form is opaque black. Each number is clamped to 0...1.
    explicit ColorComponents(const NSColor& color);

    double lightness() const;
    void setLightness(double value);
    double hslSaturation() const;
    void setHSLSaturation(double value);

    // Coordinates in the components' own space (not converted to sRGB).
    double red() const;
    double green() const;
    double blue() const;
    void setRed(double value);
    void setGreen(double value);
    void setBlue(double value);
    // Replaces everything with the components of that RGB colour in the same space; a grey keeps the hue it
    // had.
    void setRGB(double red, double green, double blue);

    // The colour the picker writes and compares with: made from hue, saturation, brightness and alpha in the
    // space, as they stand.
    NSColor nsColor() const;

    double value(ColorChannel channel) const;
    void setValue(ColorChannel channel, double value);
};

} // namespace FigmaColorPicker
