#pragma once

#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <vector>

namespace Utils {

// Rectangle arithmetic in the caller's space. Any thread.

// The rectangle with its edges on the device-pixel grid of `scale` pixels per point, where `origin` is where the
// caller's space starts in that grid: each edge goes to the nearest pixel (halves away from zero), and each side
// stays at least one pixel. Unchanged for a scale that is not a finite positive number, an empty or the infinite
// rectangle.
CGRect pixelAligned(const CGRect& rect, CGFloat scale, CGPoint origin);

// The part of the rectangle inside `bounds`, at least one point wide and high: a rectangle wholly outside becomes
// a one-point sliver along the nearest edge. Both are standardised first.
CGRect clampedInto(const CGRect& rect, const CGRect& bounds);

// The rectangle moved inside `bounds`, shrunk only to the size of the bounds.
CGRect fittedInto(const CGRect& rect, const CGRect& bounds);

// Inset from each edge, the top inset moving the low y edge (a top-left origin); the size may become negative.
CGRect insetBy(const CGRect& rect, const NSEdgeInsets& insets);

// False when the origin or size has a component equal to positive infinity.
bool hasNoInfiniteComponent(const CGRect& rect);

// The smallest rectangle that holds every rectangle; the null rectangle for none.
CGRect boundingRect(const std::vector<CGRect>& rects);

} // namespace Utils
