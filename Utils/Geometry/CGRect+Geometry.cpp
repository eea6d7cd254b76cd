/*
 * Snaps, confines, insets and joins rectangles, returning new values and leaving the arguments
 * unchanged. Two functions bring a rectangle inside bounds in different ways: clampedInto cuts off
 * what sticks out, while fittedInto moves the rectangle and shrinks it only when it is too large.
 */
#include "Utils/Geometry/CGRect+Geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Utils {

namespace {

struct AlignedSpan {
    CGFloat low;
    CGFloat size;
};

// `std::round` takes halves away from zero.
AlignedSpan alignedSpan(CGFloat low, CGFloat high, CGFloat origin, CGFloat scale) {
    // Edges are rounded rather than the size, so rectangles that share an edge still share it
    // afterwards. At scale 2 and origin 0, a span from 0.3 to 1.4 becomes 0.5 to 1.5.
    CGFloat alignedLow = std::round((origin + low) * scale) / scale - origin;
    CGFloat alignedHigh = std::round((origin + high) * scale) / scale - origin;
    // A thin span keeps one pixel: 0.1 to 0.2 at scale 2 rounds to 0 at both ends and gets size
    // 0.5.
    return {alignedLow, std::max(alignedHigh - alignedLow, 1 / scale)};
}

// Trims one axis of `position`/`length` to [low, high], then places it inside.
void clampAxis(CGFloat& position, CGFloat& length, CGFloat low, CGFloat high) {
    // With limits 0 and 10, position -3 and length 8 become 0 and 5.
    if (position < low) {
        length = std::max<CGFloat>(length - (low - position), 1);
        position = low;
    }
    if (position + length > high) {
        length = std::max<CGFloat>(length - (position + length - high), 1);
    }
    // A span that fills the limits takes them whole, but never less than 1, even when the limits
    // are closer together.
    if (high - low <= length) {
        position = low;
        length = std::max<CGFloat>(high - low, 1);
    } else {
        position = std::min(std::max(position, low), high - length);
    }
}

} // namespace

CGRect pixelAligned(const CGRect& rect, CGFloat scale, CGPoint origin) {
    // An empty rectangle would otherwise gain a pixel of size, and an infinite one has no useful
    // edges to round.
    if (!std::isfinite(scale) || !(scale > 0) || CGRectIsEmpty(rect) || CGRectIsInfinite(rect)) {
        return rect;
    }
    auto x = alignedSpan(CGRectGetMinX(rect), CGRectGetMaxX(rect), origin.x, scale);
    auto y = alignedSpan(CGRectGetMinY(rect), CGRectGetMaxY(rect), origin.y, scale);
    return CGRectMake(x.low, y.low, x.size, y.size);
}

CGRect clampedInto(const CGRect& rect, const CGRect& bounds) {
    auto b = CGRectStandardize(bounds);
    auto r = CGRectStandardize(rect);
    // Each axis trims at its low edge, then its high edge, then places the rectangle; the axes do not interact.
    clampAxis(r.origin.x, r.size.width, CGRectGetMinX(b), CGRectGetMaxX(b));
    clampAxis(r.origin.y, r.size.height, CGRectGetMinY(b), CGRectGetMaxY(b));
    return CGRectStandardize(r);
}

CGRect fittedInto(const CGRect& rect, const CGRect& bounds) {
    CGRect r = rect;
    if (CGRectGetMinX(r) < CGRectGetMinX(bounds)) {
        // In bounds from 0 to 10, x -3 with width 8 becomes 0 with width 8, where clampedInto
        // would leave width 5.
        r.origin.x = CGRectGetMinX(bounds);
        r.size.width = std::min(CGRectGetWidth(r), CGRectGetWidth(bounds));
    }
    if (CGRectGetMinY(r) < CGRectGetMinY(bounds)) {
        r.origin.y = CGRectGetMinY(bounds);
        r.size.height = std::min(CGRectGetHeight(r), CGRectGetHeight(bounds));
    }
    if (CGRectGetMaxX(r) > CGRectGetMaxX(bounds)) {
        r.origin.x = CGRectGetMaxX(bounds) - CGRectGetWidth(r);
        // Sticking out at the low edge after the move means the rectangle is wider than the
        // bounds, so it takes their full width.
        if (CGRectGetMinX(r) < CGRectGetMinX(bounds)) {
            r.origin.x = CGRectGetMinX(bounds);
            r.size.width = CGRectGetWidth(bounds);
        }
    }
    if (CGRectGetMaxY(r) > CGRectGetMaxY(bounds)) {
        r.origin.y = CGRectGetMaxY(bounds) - CGRectGetHeight(r);
        if (CGRectGetMinY(r) < CGRectGetMinY(bounds)) {
            r.origin.y = CGRectGetMinY(bounds);
            r.size.height = CGRectGetHeight(bounds);
        }
    }
    return r;
}

CGRect insetBy(const CGRect& rect, const NSEdgeInsets& insets) {
    // The top inset is applied at the minimum y, which is the upper edge where y grows downward.
    return CGRectMake(CGRectGetMinX(rect) + insets.left, CGRectGetMinY(rect) + insets.top,
                      CGRectGetWidth(rect) - insets.left - insets.right,
                      CGRectGetHeight(rect) - insets.top - insets.bottom);
}

bool hasNoInfiniteComponent(const CGRect& rect) {
    // CGRectNull fails this test, because its origin is positive infinity.
    constexpr auto infinity = std::numeric_limits<CGFloat>::infinity();
    return rect.origin.x != infinity && rect.origin.y != infinity && rect.size.width != infinity &&
           rect.size.height != infinity;
}

CGRect boundingRect(const std::vector<CGRect>& rects) {
    if (rects.empty()) {
        return CGRectNull;
    }
    // Starting from the first rectangle instead of zeros keeps the point (0, 0) from stretching
    // the result.
    CGFloat minX = CGRectGetMinX(rects.front());
    CGFloat minY = CGRectGetMinY(rects.front());
    CGFloat maxX = CGRectGetMaxX(rects.front());
    CGFloat maxY = CGRectGetMaxY(rects.front());
    for (const auto& rect : rects) {
        minX = std::min(minX, CGRectGetMinX(rect));
        minY = std::min(minY, CGRectGetMinY(rect));
        maxX = std::max(maxX, CGRectGetMaxX(rect));
        maxY = std::max(maxY, CGRectGetMaxY(rect));
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

} // namespace Utils
