#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <array>
#include <string>

enum class NSColorSpaceModel { gray = 0, rgb = 1 };

// An RGB colour space: its primaries and white point and its transfer function. sRGB and Display P3 share the
// D65 white point and the sRGB transfer curve and differ in their primaries, so a conversion decodes the
// components to linear light, maps them through CIE XYZ and encodes them again. The curve is extended to
// negative values by symmetry, so colours outside the target's gamut keep their meaning (components below 0
// or above 1) instead of being clipped.
//
// A grey space has one component, the white level (kept in all three places of `Components`): its linear
// light is the luminance of the D65 white, encoded with a gamma of 2.2.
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

public:
    // sRGB whose components may lie outside 0...1: the same primaries and curve as sRGB, another space.
    static const NSColorSpace& extendedSRGBColorSpace();
    // The generic grey space with a gamma of 2.2.
    static const NSColorSpace& genericGamma22GrayColorSpace();

    NSColorSpaceModel colorSpaceModel() const { return model_; }
    std::size_t numberOfColorComponents() const { return model_ == NSColorSpaceModel::gray ? 1 : 3; }

private:
    // A grey space over the white point of `white`.
    NSColorSpace(std::string name, CGFloat gamma, Chromaticity red, Chromaticity green, Chromaticity blue,
                 Chromaticity white);
    CGFloat decoded(CGFloat value) const;
    CGFloat encoded(CGFloat value) const;
    bool sharesEncodingWith(const NSColorSpace& other) const;

    NSColorSpaceModel model_ = NSColorSpaceModel::rgb;
    // The grey spaces' exponent; 0 for the sRGB curve.
    CGFloat gamma_ = 0;
};
