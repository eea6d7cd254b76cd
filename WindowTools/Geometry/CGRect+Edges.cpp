/*
 * Compares and insets rectangles, with edge tests that use the normalised CGRectGet functions and
 * other operations that read origin and size as stored.
 */
#include "WindowTools/Geometry/CGRect+Edges.hpp"

#include <cmath>

namespace WindowTools {

bool extendsBeyond(const CGRect& bounds, const CGRect& frame) {
    return CGRectGetMinX(frame) < CGRectGetMinX(bounds) || CGRectGetMaxX(frame) > CGRectGetMaxX(bounds) ||
           CGRectGetMinY(frame) < CGRectGetMinY(bounds) || CGRectGetMaxY(frame) > CGRectGetMaxY(bounds);
}

CGRect insetByEdgeInsets(const NSEdgeInsets& insets, const CGRect& rect) {
    // Insets wider than the rectangle give a negative size: 10 on both sides of a width of 15
    // leaves -5.
    return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                      rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom);
}

bool isApproximatelyEqual(const CGRect& a, const CGRect& b) {
    return std::abs(a.origin.x - b.origin.x) < 2 && std::abs(a.origin.y - b.origin.y) < 2 &&
           std::abs(a.size.width - b.size.width) < 2 && std::abs(a.size.height - b.size.height) < 2;
}

bool edgesWithin(const CGRect& a, CGFloat tolerance, const CGRect& b) {
    // Since edges are compared, widths may differ by almost twice the tolerance when both sides
    // move apart.
    return std::abs(CGRectGetMinX(a) - CGRectGetMinX(b)) < tolerance &&
           std::abs(CGRectGetMinY(a) - CGRectGetMinY(b)) < tolerance &&
           std::abs(CGRectGetMaxX(a) - CGRectGetMaxX(b)) < tolerance &&
           std::abs(CGRectGetMaxY(a) - CGRectGetMaxY(b)) < tolerance;
}

} // namespace WindowTools
