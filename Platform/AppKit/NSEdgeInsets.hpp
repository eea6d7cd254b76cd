/*
 * Holds four edge distances as a plain value that starts at zero and compares field by field.
 */
#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

// Distances in from each edge of a rectangle.
struct NSEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    friend constexpr bool operator==(const NSEdgeInsets&, const NSEdgeInsets&) = default;
};

// The order runs top, left, bottom, right, not clockwise.
inline constexpr NSEdgeInsets NSEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return NSEdgeInsets{top, left, bottom, right};
}
