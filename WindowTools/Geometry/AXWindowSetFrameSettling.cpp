/*
 * Judges the frame read back after a write and computes what to try next. The functions keep no
 * state: the caller passes in the target, applied and current frames together with the size limits
 * known so far, and carries any new limits forward. Those limits feed the function that grows a
 * frame, whose result can then serve as the next applied frame. This is why the checks tell the
 * target from the applied frame: a window may rest acceptably on a frame that was changed on
 * purpose.
 */
#include "WindowTools/Geometry/AXWindowSetFrameSettling.hpp"

#include "WindowTools/Geometry/CGRect+Edges.hpp"

#include <algorithm>
#include <cmath>

namespace WindowTools::AXWindowSetFrameSettling {

namespace {

// One axis: minimum coordinate and extent of target, applied and current.
struct Axis {
    CGFloat targetPosition, appliedPosition, currentPosition;
    CGFloat targetExtent, appliedExtent, currentExtent;

    // The position may match either frame, but a wrong extent needs an applied frame that explains
    // it. With a target width of 800, a current width of 900 passes if 900 was applied at the
    // current position, and fails if 800 was applied.
    bool isAcceptable() const {
        bool positioned = std::abs(targetPosition - currentPosition) <= 2 || std::abs(appliedPosition - currentPosition) <= 2;
        if (!positioned) {
            return false;
        }
        if (std::abs(targetExtent - currentExtent) <= 2) {
            return true;
        }
        if (currentExtent < targetExtent - 2) {
            // Stayed smaller than asked: fine when a smaller size was written on purpose.
            return appliedExtent < targetExtent - 2;
        }
        // Stayed larger than asked.
        return std::abs(appliedPosition - currentPosition) <= 2 && appliedExtent >= currentExtent - 2;
    }
};

Axis horizontal(const CGRect& t, const CGRect& a, const CGRect& c) {
    return {CGRectGetMinX(t), CGRectGetMinX(a), CGRectGetMinX(c), t.size.width, a.size.width, c.size.width};
}

Axis vertical(const CGRect& t, const CGRect& a, const CGRect& c) {
    return {CGRectGetMinY(t), CGRectGetMinY(a), CGRectGetMinY(c), t.size.height, a.size.height, c.size.height};
}

// Both gaps must exceed 2 points. For target 800 and applied 700, a current 690 counts and a
// current 698 does not.
bool isBelowApplied(CGFloat target, CGFloat applied, CGFloat current) {
    return applied < target - 2 && current + 2 < applied;
}

std::optional<CGFloat> updatedDimension(const std::optional<CGFloat>& intrinsic, CGFloat target, CGFloat applied,
                                        CGFloat current) {
    // A size above the target leaves the known limit as it was. Otherwise the applied size becomes
    // the limit if the window took it to within 2 points, and the limit is cleared if it did not.
    if (current > target) {
        return intrinsic;
    }
    if (std::abs(current - applied) < 2) {
        return applied;
    }
    return std::nullopt;
}

// The grown origin on one axis, kept inside the bounds when there are any.
CGFloat placed(CGFloat origin, CGFloat extent, CGFloat grown, std::optional<std::pair<CGFloat, CGFloat>> bounds) {
    // Keeps the far edge in place: origin 100 and extent 400 grown to 500 start at 0. From origin
    // 50 the result would be -50, so the original origin is used instead.
    CGFloat position = origin + extent - grown;
    if (position < 0) {
        position = origin; // the frame's own minimum
    }
    if (bounds) {
        auto [minimum, size] = *bounds;
        // Something larger than the bounds starts at their minimum and overflows at the far side.
        // Handling this first keeps the clamp's upper end from falling below its lower end.
        if (grown > size) {
            return minimum;
        }
        position = std::max(std::min(position, minimum + size - grown), minimum);
    }
    return position;
}

} // namespace

bool isSettled(const CGRect& target, const CGRect& applied, const CGRect& current) {
    if (isApproximatelyEqual(applied, current)) {
        return true;
    }
    // When the target itself was written, only the close match above can settle it; the looser
    // axis rules are for a frame that differs from the target.
    if (target == applied) {
        return false;
    }
    return horizontal(target, applied, current).isAcceptable() && vertical(target, applied, current).isAcceptable();
}

bool isWidthBelowApplied(const CGRect& target, const CGRect& applied, const CGRect& current) {
    return isBelowApplied(target.size.width, applied.size.width, current.size.width);
}

bool isHeightBelowApplied(const CGRect& target, const CGRect& applied, const CGRect& current) {
    return isBelowApplied(target.size.height, applied.size.height, current.size.height);
}

WindowInstricSize updatedIntrinsicSize(const WindowInstricSize& intrinsic, bool checkWidth, bool checkHeight,
                                       const CGRect& target, const CGRect& applied, const CGRect& current) {
    // Starting from a copy carries an unchecked dimension over unchanged.
    auto result = intrinsic;
    if (checkWidth) {
        result.instricWidth =
            updatedDimension(intrinsic.instricWidth, target.size.width, applied.size.width, current.size.width);
    }
    if (checkHeight) {
        result.instricHeight =
            updatedDimension(intrinsic.instricHeight, target.size.height, applied.size.height, current.size.height);
    }
    return result;
}

std::optional<CGRect> shortenedFrameNearScreenBottom(const CGRect& target, const CGRect& applied,
                                                     const CGRect& current, const CGRect& screenFrame) {
    CGFloat screenBottom = CGRectGetMaxY(screenFrame);
    CGFloat currentGap = screenBottom - CGRectGetMaxY(current);
    // For a screen bottom of 1000, a window at y 100 that is 880 high, where 900 was asked for and
    // applied, leaves a gap of 20 and gives a height of 848. The last condition keeps the
    // shortened height above 2.
    bool applies = target.size.height > current.size.height &&
                   std::min(std::abs(screenBottom - CGRectGetMaxY(applied)), std::abs(screenBottom - CGRectGetMaxY(target))) <= 24 &&
                   applied.size.height > current.size.height && currentGap >= 0 && currentGap <= 24 &&
                   current.size.height - 32 > 2;
    if (!applies) {
        return std::nullopt;
    }
    return CGRectMake(current.origin.x, current.origin.y, current.size.width, current.size.height - 32);
}

CGRect frameRespectingIntrinsicSize(const WindowInstricSize& intrinsic, const std::optional<CGRect>& bounds,
                                    const CGRect& frame) {
    // An unknown limit falls back to the frame's own extent, so that dimension stays as it is; a
    // known one can enlarge the frame but not shrink it.
    CGFloat width = std::max(frame.size.width, intrinsic.instricWidth.value_or(frame.size.width));
    CGFloat height = std::max(frame.size.height, intrinsic.instricHeight.value_or(frame.size.height));
    std::optional<std::pair<CGFloat, CGFloat>> horizontalBounds;
    std::optional<std::pair<CGFloat, CGFloat>> verticalBounds;
    if (bounds) {
        horizontalBounds = std::make_pair(CGRectGetMinX(*bounds), bounds->size.width);
        verticalBounds = std::make_pair(CGRectGetMinY(*bounds), bounds->size.height);
    }
    return CGRectMake(placed(frame.origin.x, frame.size.width, width, horizontalBounds),
                      placed(frame.origin.y, frame.size.height, height, verticalBounds), width, height);
}

} // namespace WindowTools::AXWindowSetFrameSettling
