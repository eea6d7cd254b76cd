/*
 * Decides whether a window fills a screen by comparing it with three rectangles: the visible
 * frame, the full frame and the visible frame less the given insets. The screen's own position is
 * dropped first, so a second display is measured like the first. Matching any one of the three is
 * enough.
 */
#include "WindowTools/Geometry/AXFilledScreenGeometry.hpp"

#include "WindowTools/Geometry/CGRect+Edges.hpp"

#include <array>
#include <cmath>

namespace WindowTools::AXFilledScreenGeometry {

namespace {

CGRect atOrigin(const CGRect& rect) {
    // Standardizing turns a negative width or height positive before the size is copied.
    auto standard = CGRectStandardize(rect);
    return CGRectMake(0, 0, standard.size.width, standard.size.height);
}

// Visible frame, full frame and inset visible frame, in this order, each at the origin.
std::array<CGRect, 3> candidates(const NSScreen& screen, const NSEdgeInsets& insets) {
    return {atOrigin(screen.visibleFrame()), atOrigin(screen.frame()), filledFrame(screen, insets)};
}

} // namespace

CGRect filledFrame(const NSScreen& screen, const NSEdgeInsets& insets) {
    // Insets are applied after the move to the origin, so they shift the result relative to zero,
    // not to the screen's place.
    return CGRectStandardize(insetByEdgeInsets(insets, atOrigin(screen.visibleFrame())));
}

bool isFilledScreenFrame(const NSScreen& screen, const CGRect& windowFrame, const NSEdgeInsets& insets) {
    auto frame = CGRectStandardize(windowFrame);
    for (const auto& candidate : candidates(screen, insets)) {
        if (isApproximatelyEqual(frame, candidate)) {
            return true;
        }
    }
    return false;
}

bool isFilledScreenSize(const NSScreen& screen, const CGRect& windowFrame, const NSEdgeInsets& insets) {
    auto frame = CGRectStandardize(windowFrame);
    for (const auto& candidate : candidates(screen, insets)) {
        // Position is ignored, and both sides must match the same candidate: against 1920 × 1080,
        // a window of 1913 × 1073 passes, while a width of 1912 is off by 8 and fails.
        if (std::abs(frame.size.width - candidate.size.width) < 8 &&
            std::abs(frame.size.height - candidate.size.height) < 8) {
            return true;
        }
    }
    return false;
}

} // namespace WindowTools::AXFilledScreenGeometry

namespace WindowTools {
CGRect filledScreenFrame(const NSScreen& screen, const NSEdgeInsets& insets) {
    return AXFilledScreenGeometry::filledFrame(screen, insets);
}
} // namespace WindowTools
