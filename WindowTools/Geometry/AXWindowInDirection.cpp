/*
 * Rates a candidate window by the offset between the two centres, after ruling out candidates that
 * share no band with the source or lie the wrong way.
 */
#include "WindowTools/Geometry/AXWindowInDirection.hpp"

#include <cmath>

namespace WindowTools {

std::optional<CGFloat> score(AXWindowInDirection direction, const CGRect& source, const CGRect& candidate) {
    bool horizontal = direction == AXWindowInDirection::left || direction == AXWindowInDirection::right;
    // Touching edges count as overlap.
    bool overlaps = horizontal ? CGRectGetMaxY(source) >= CGRectGetMinY(candidate) &&
                                     CGRectGetMinY(source) <= CGRectGetMaxY(candidate)
                               : CGRectGetMaxX(source) >= CGRectGetMinX(candidate) &&
                                     CGRectGetMinX(source) <= CGRectGetMaxX(candidate);
    if (!overlaps) {
        return std::nullopt;
    }
    CGFloat dx = CGRectGetMidX(candidate) - CGRectGetMidX(source);
    CGFloat dy = CGRectGetMidY(candidate) - CGRectGetMidY(source);
    CGFloat along = 0;
    CGFloat across = 0;
    switch (direction) {
    case AXWindowInDirection::left:
        along = -dx;
        across = dy;
        break;
    case AXWindowInDirection::right:
        along = dx;
        across = dy;
        break;
    case AXWindowInDirection::top:
        // Upwards is negative because y grows downwards.
        along = -dy;
        across = dx;
        break;
    case AXWindowInDirection::bottom:
        along = dy;
        across = dx;
        break;
    }
    // Equal centres are rejected, and so is NaN, which the negated test catches.
    if (!(along > 0)) {
        return std::nullopt;
    }
    // A candidate 100 along and 10 across scores -(40² + 100²) = -11600, losing to one 105
    // straight ahead at -11025.
    CGFloat sideways = 4 * std::abs(across);
    return -(sideways * sideways + along * along);
}

} // namespace WindowTools
