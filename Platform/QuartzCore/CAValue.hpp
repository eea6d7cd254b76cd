#pragma once

#include "Platform/CoreGraphics/Types/CGAffineTransform.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <variant>
#include <vector>

// A colour as layers hold it: sRGB components and alpha.
struct CAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const CAColor&, const CAColor&) = default;
};

// A value an animation can carry: a number, a point, a size, a rectangle, a 2D transform, a colour, or lists of
// numbers and colours (a gradient's locations and colours).
using CAValue = std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CGAffineTransform, CAColor,
                             std::vector<double>, std::vector<CAColor>>;

// The value `fraction` of the way from `from` to `to` (fractions outside 0…1 extrapolate, as overshooting timing
// functions need). Values of different kinds, and lists of different lengths, do not blend: `to` from halfway on.
CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double fraction);
// `a` plus `b` (by-animations); `a` when they are of different kinds.
CAValue CAValueAdd(const CAValue& a, const CAValue& b);
