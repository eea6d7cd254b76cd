#pragma once

#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

// Edge tests of rectangles in top-left coordinates (y downwards).
namespace WindowTools {

// True when `frame` reaches outside `bounds` on any side; touching edges do not count.
bool extendsBeyond(const CGRect& bounds, const CGRect& frame);
// x + left, y + top, width − left − right, height − top − bottom; not standardised.
CGRect insetByEdgeInsets(const NSEdgeInsets& insets, const CGRect& rect);
// x, y, width and height each differ by less than 2.
bool isApproximatelyEqual(const CGRect& a, const CGRect& b);
// The minimum and maximum x and y each differ by less than `tolerance`.
bool edgesWithin(const CGRect& a, CGFloat tolerance, const CGRect& b);

} // namespace WindowTools
