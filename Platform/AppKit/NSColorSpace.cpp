#include "Platform/AppKit/NSColorSpace.hpp"

#include <cmath>

namespace {

using Matrix = NSColorSpace::Matrix;
using Components = NSColorSpace::Components;

Components multiply(const Matrix& m, const Components& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Matrix inverse(const Matrix& m) {
    CGFloat a = m[0][0], b = m[0][1], c = m[0][2];
    CGFloat d = m[1][0], e = m[1][1], f = m[1][2];
    CGFloat g = m[2][0], h = m[2][1], i = m[2][2];
    CGFloat determinant = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    CGFloat s = 1 / determinant;
    return Matrix{{{(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s},
                   {(f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s},
                   {(d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s}}};
}

} // namespace

NSColorSpace::NSColorSpace(std::string name, Chromaticity red, Chromaticity green, Chromaticity blue,
                           Chromaticity white)
    : name_(std::move(name)) {
    // The XYZ of each primary at unit luminance, scaled so that the three together make the white point.
    auto xyz = [](Chromaticity c) { return Components{c.x / c.y, 1, (1 - c.x - c.y) / c.y}; };
    Components r = xyz(red), g = xyz(green), b = xyz(blue);
    Matrix primaries{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    Components scale = multiply(inverse(primaries), xyz(white));
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            linearToXYZ_[row][column] = primaries[row][column] * scale[column];
        }
    }
    xyzToLinear_ = inverse(linearToXYZ_);
}

const NSColorSpace& NSColorSpace::sRGBColorSpace() {
    static const NSColorSpace space("sRGB IEC61966-2.1", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06},
                                    {0.3127, 0.3290});
    return space;
}

const NSColorSpace& NSColorSpace::displayP3ColorSpace() {
    static const NSColorSpace space("Display P3", {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060},
                                    {0.3127, 0.3290});
    return space;
}

CGFloat NSColorSpace::linearFromEncoded(CGFloat value) {
    CGFloat magnitude = std::fabs(value);
    CGFloat linear = magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
    return std::copysign(linear, value);
}

CGFloat NSColorSpace::encodedFromLinear(CGFloat value) {
    CGFloat magnitude = std::fabs(value);
    CGFloat encoded = magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1 / 2.4) - 0.055;
    return std::copysign(encoded, value);
}

NSColorSpace::Components NSColorSpace::convertComponents(const Components& rgb, const NSColorSpace& target) const {
    if (&target == this || sharesEncodingWith(target)) {
        return rgb;
    }
    if (model_ == NSColorSpaceModel::gray) {
        // A grey is the shared D65 white at its luminance: equal linear components in every RGB space.
        CGFloat luminance = decoded(rgb[0]);
        CGFloat encodedLevel = target.encoded(luminance);
        return {encodedLevel, encodedLevel, encodedLevel};
    }
    Components linear{decoded(rgb[0]), decoded(rgb[1]), decoded(rgb[2])};
    Components xyz = multiply(linearToXYZ_, linear);
    if (target.model_ == NSColorSpaceModel::gray) {
        CGFloat white = target.encoded(xyz[1]);
        return {white, white, white};
    }
    Components converted = multiply(target.xyzToLinear_, xyz);
    return {target.encoded(converted[0]), target.encoded(converted[1]), target.encoded(converted[2])};
}

NSColorSpace::NSColorSpace(std::string name, CGFloat gamma, Chromaticity red, Chromaticity green,
                           Chromaticity blue, Chromaticity white)
    : NSColorSpace(std::move(name), red, green, blue, white) {
    model_ = NSColorSpaceModel::gray;
    gamma_ = gamma;
}

const NSColorSpace& NSColorSpace::extendedSRGBColorSpace() {
    static const NSColorSpace space("sRGB IEC61966-2.1 (Extended Range)", {0.64, 0.33}, {0.30, 0.60},
                                    {0.15, 0.06}, {0.3127, 0.3290});
    return space;
}

const NSColorSpace& NSColorSpace::genericGamma22GrayColorSpace() {
    static const NSColorSpace space("Generic Gray Gamma 2.2 Profile", 2.2, {0.64, 0.33}, {0.30, 0.60},
                                    {0.15, 0.06}, {0.3127, 0.3290});
    return space;
}

CGFloat NSColorSpace::decoded(CGFloat value) const {
    if (gamma_ == 0) {
        return linearFromEncoded(value);
    }
    return std::copysign(std::pow(std::fabs(value), gamma_), value);
}

CGFloat NSColorSpace::encoded(CGFloat value) const {
    if (gamma_ == 0) {
        return encodedFromLinear(value);
    }
    return std::copysign(std::pow(std::fabs(value), 1 / gamma_), value);
}

bool NSColorSpace::sharesEncodingWith(const NSColorSpace& other) const {
    // Spaces that differ only in name (sRGB and its extended range) convert without arithmetic, so a colour
    // passes between them unchanged to the last bit.
    return model_ == other.model_ && gamma_ == other.gamma_ && linearToXYZ_ == other.linearToXYZ_;
}
