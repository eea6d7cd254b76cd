/*
 * Implements rectangle arithmetic on plain values. Most operations test for the null rectangle
 * first, then standardise, so the arithmetic after that sees non-negative sizes and can treat
 * origin plus size as the far edge. The intersection reports a miss as the null rectangle, and the
 * overlap test builds on that together with the emptiness check.
 */
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double infiniteExtent = std::numeric_limits<double>::max();
// Half the extent below zero, so that origin plus extent comes to half the largest double and the
// far edge stays finite.
constexpr double infiniteOrigin = -infiniteExtent / 2;
} // namespace

const CGPoint CGPointZero{};
const CGSize CGSizeZero{};
const CGRect CGRectZero{};
// The infinite origin is the mark of a null rectangle; the size plays no part in the test.
const CGRect CGRectNull{CGPoint{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
                        CGSize{0, 0}};
const CGRect CGRectInfinite{CGPoint{infiniteOrigin, infiniteOrigin}, CGSize{infiniteExtent, infiniteExtent}};

bool CGRectIsNull(const CGRect& rect) {
    return std::isinf(rect.origin.x) || std::isinf(rect.origin.y);
}

bool CGRectIsEmpty(const CGRect& rect) {
    // A negative size is not empty, since only an exact zero counts.
    return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0;
}

bool CGRectIsInfinite(const CGRect& rect) {
    return rect == CGRectInfinite;
}

// A negative width means the origin is the right edge: x = 10 with width -4 becomes x = 6 with
// width 4. Any null rectangle comes back as the one `CGRectNull` value.
CGRect CGRectStandardize(const CGRect& rect) {
    if (CGRectIsNull(rect)) {
        return CGRectNull;
    }
    CGRect result = rect;
    if (result.size.width < 0) {
        result.origin.x += result.size.width;
        result.size.width = -result.size.width;
    }
    if (result.size.height < 0) {
        result.origin.y += result.size.height;
        result.size.height = -result.size.height;
    }
    return result;
}

CGFloat CGRectGetMinX(const CGRect& rect) { return CGRectStandardize(rect).origin.x; }
CGFloat CGRectGetMinY(const CGRect& rect) { return CGRectStandardize(rect).origin.y; }
// For a null rectangle the maximum edges are infinite, just as the minimum ones are.
CGFloat CGRectGetMaxX(const CGRect& rect) {
    auto r = CGRectStandardize(rect);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(const CGRect& rect) {
    auto r = CGRectStandardize(rect);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(const CGRect& rect) {
    auto r = CGRectStandardize(rect);
    return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(const CGRect& rect) {
    auto r = CGRectStandardize(rect);
    return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetWidth(const CGRect& rect) { return std::fabs(rect.size.width); }
CGFloat CGRectGetHeight(const CGRect& rect) { return std::fabs(rect.size.height); }

CGRect CGRectIntegral(const CGRect& rect) {
    if (CGRectIsNull(rect) || CGRectIsInfinite(rect)) {
        return rect;
    }
    auto r = CGRectStandardize(rect);
    // Rounds the edges, not the size: x = 1.5 with width 2 spans 1.5 to 3.5, which becomes 1 to 4
    // and so width 3.
    double minX = std::floor(r.origin.x);
    double minY = std::floor(r.origin.y);
    double maxX = std::ceil(r.origin.x + r.size.width);
    double maxY = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) {
        return CGRectNull;
    }
    auto r1 = CGRectStandardize(a);
    auto r2 = CGRectStandardize(b);
    double minX = std::max(r1.origin.x, r2.origin.x);
    double minY = std::max(r1.origin.y, r2.origin.y);
    double maxX = std::min(r1.origin.x + r1.size.width, r2.origin.x + r2.size.width);
    double maxY = std::min(r1.origin.y + r1.size.height, r2.origin.y + r2.size.height);
    // The comparison is strict so that touching rectangles survive: 0 to 10 against 10 to 20 gives
    // minX = maxX = 10 and a width of 0.
    if (minX > maxX || minY > maxY) {
        return CGRectNull;
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    // A null rectangle adds nothing to a union, but an empty one still has a position and
    // stretches the result to reach it.
    if (CGRectIsNull(a)) {
        return CGRectStandardize(b);
    }
    if (CGRectIsNull(b)) {
        return CGRectStandardize(a);
    }
    auto r1 = CGRectStandardize(a);
    auto r2 = CGRectStandardize(b);
    double minX = std::min(r1.origin.x, r2.origin.x);
    double minY = std::min(r1.origin.y, r2.origin.y);
    double maxX = std::max(r1.origin.x + r1.size.width, r2.origin.x + r2.size.width);
    double maxY = std::max(r1.origin.y + r1.size.height, r2.origin.y + r2.size.height);
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(rect)) {
        return rect;
    }
    auto r = CGRectStandardize(rect);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

CGRect CGRectInset(const CGRect& rect, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(rect)) {
        return rect;
    }
    auto r = CGRectStandardize(rect);
    r.origin.x += dx;
    r.origin.y += dy;
    // Each side moves by dx, so the width loses twice that, and a negative dx grows the rectangle.
    // Width 10 with dx = 5 leaves an empty rectangle; dx = 6 would leave -2 and gives null
    // instead.
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) {
        return CGRectNull;
    }
    return r;
}

bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    return !CGRectIsEmpty(CGRectIntersection(a, b));
}

bool CGRectContainsRect(const CGRect& outer, const CGRect& inner) {
    if (CGRectIsNull(outer) || CGRectIsNull(inner)) {
        return false;
    }
    auto o = CGRectStandardize(outer);
    auto i = CGRectStandardize(inner);
    // An empty inner rectangle counts as contained when it lies within the outer edges.
    return i.origin.x >= o.origin.x && i.origin.y >= o.origin.y &&
           i.origin.x + i.size.width <= o.origin.x + o.size.width &&
           i.origin.y + i.size.height <= o.origin.y + o.size.height;
}

bool CGRectContainsPoint(const CGRect& rect, CGPoint point) {
    if (CGRectIsNull(rect)) {
        return false;
    }
    auto r = CGRectStandardize(rect);
    // The half-open ranges give a point on the shared edge of two adjacent rectangles to just one
    // of them, and leave an empty rectangle with no points.
    return point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y &&
           point.y < r.origin.y + r.size.height;
}

bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) {
        return CGRectIsNull(a) && CGRectIsNull(b);
    }
    // Compares the area covered, so x = 10, width -4 equals x = 6, width 4 when the vertical
    // values agree.
    return CGRectStandardize(a) == CGRectStandardize(b);
}

bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }
bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }
