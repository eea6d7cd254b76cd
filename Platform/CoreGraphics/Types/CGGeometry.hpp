#pragma once

#include <cstdint>

// Points, sizes and rectangles with the window server's semantics: a null rectangle (no position at all), empty
// rectangles (zero width or height), the infinite rectangle, and rectangles with negative sizes that most
// operations standardise first.

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend constexpr bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend constexpr bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    // Member-wise: the window server's own equality is `CGRectEqualToRect`.
    friend constexpr bool operator==(const CGRect&, const CGRect&) = default;
};

inline constexpr CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline constexpr CGSize CGSizeMake(CGFloat width, CGFloat height) { return CGSize{width, height}; }
inline constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return CGRect{CGPoint{x, y}, CGSize{width, height}};
}

extern const CGPoint CGPointZero;
extern const CGSize CGSizeZero;
extern const CGRect CGRectZero;
extern const CGRect CGRectNull;
extern const CGRect CGRectInfinite;

bool CGRectIsNull(const CGRect& rect);
bool CGRectIsEmpty(const CGRect& rect);
bool CGRectIsInfinite(const CGRect& rect);

CGFloat CGRectGetMinX(const CGRect& rect);
CGFloat CGRectGetMidX(const CGRect& rect);
CGFloat CGRectGetMaxX(const CGRect& rect);
CGFloat CGRectGetMinY(const CGRect& rect);
CGFloat CGRectGetMidY(const CGRect& rect);
CGFloat CGRectGetMaxY(const CGRect& rect);
CGFloat CGRectGetWidth(const CGRect& rect);
CGFloat CGRectGetHeight(const CGRect& rect);

// Non-negative width and height, the origin moved to match.
CGRect CGRectStandardize(const CGRect& rect);
// The smallest rectangle with whole-number edges that holds the rectangle.
CGRect CGRectIntegral(const CGRect& rect);
// Null when the rectangles do not meet; a rectangle of zero width or height when they only touch.
CGRect CGRectIntersection(const CGRect& a, const CGRect& b);
CGRect CGRectUnion(const CGRect& a, const CGRect& b);
CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy);
CGRect CGRectInset(const CGRect& rect, CGFloat dx, CGFloat dy);
// True when the overlap has an area: rectangles that only touch along an edge do not intersect.
bool CGRectIntersectsRect(const CGRect& a, const CGRect& b);
// Edges included.
bool CGRectContainsRect(const CGRect& outer, const CGRect& inner);
// Minimum edges included, maximum edges excluded.
bool CGRectContainsPoint(const CGRect& rect, CGPoint point);
// Both null, or equal once standardised.
bool CGRectEqualToRect(const CGRect& a, const CGRect& b);
bool CGPointEqualToPoint(CGPoint a, CGPoint b);
bool CGSizeEqualToSize(CGSize a, CGSize b);
