#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <array>
#include <string>

// An RGB colour space: its primaries and white point and its transfer function. sRGB and Display P3 share the
// D65 white point and the sRGB transfer curve and differ in their primaries, so a conversion decodes the
// components to linear light, maps them through CIE XYZ and encodes them again. The curve is extended to
// negative values by symmetry, so colours outside the target's gamut keep their meaning (components below 0
// or above 1) instead of being clipped.
class NSColorSpace {
public:
    using Components = std::array<CGFloat, 3>;

    static const NSColorSpace& sRGBColorSpace();
    static const NSColorSpace& displayP3ColorSpace();

    const std::string& localizedName() const { return name_; }

    // Gamma-encoded red, green and blue of this space, expressed in `target`.
    Components convertComponents(const Components& rgb, const NSColorSpace& target) const;

    // The transfer curve shared by both spaces.
    static CGFloat linearFromEncoded(CGFloat value);
    static CGFloat encodedFromLinear(CGFloat value);

    // Each space exists once.
    friend bool operator==(const NSColorSpace& a, const NSColorSpace& b) { return &a == &b; }

    NSColorSpace(const NSColorSpace&) = delete;
    NSColorSpace& operator=(const NSColorSpace&) = delete;

    using Matrix = std::array<std::array<CGFloat, 3>, 3>;

private:
    struct Chromaticity {
        CGFloat x;
        CGFloat y;
    };
    NSColorSpace(std::string name, Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white);

    std::string name_;
    Matrix linearToXYZ_;
    Matrix xyzToLinear_;
};
