/*
 * Converts window rectangles into fractions of a visible area and compares captured windows.
 */
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"

#include <cmath>

namespace SpaceContinuity {

std::optional<CGRect> DesktopSnapshot::Window::normalizeFrame(const CGRect& rect, const CGSize& visibleSize) {
    // NaN, infinity, zero and negative values all fail here, so the divisions below never see a
    // zero divisor.
    auto positive = [](double value) { return std::isfinite(value) && value > 0; };
    if (!positive(visibleSize.width) || !positive(visibleSize.height)) {
        return std::nullopt;
    }
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y)) {
        return std::nullopt;
    }
    double width = std::fabs(rect.size.width);
    double height = std::fabs(rect.size.height);
    if (!positive(width) || !positive(height)) {
        return std::nullopt;
    }
    // A negative width extends left of the origin, so the left edge is their sum: x 100 with width
    // -40 gives minX 60 and width 40.
    double minX = rect.size.width < 0 ? rect.origin.x + rect.size.width : rect.origin.x;
    double minY = rect.size.height < 0 ? rect.origin.y + rect.size.height : rect.origin.y;
    return CGRectMake(minX / visibleSize.width, minY / visibleSize.height, width / visibleSize.width,
                      height / visibleSize.height);
}

bool operator==(const DesktopSnapshot::Window& a, const DesktopSnapshot::Window& b) {
    // Both frames must be present or both absent, which lets the next test dereference b's after
    // checking only a's.
    if (!(a.identity == b.identity) || a.normalizedFrame.has_value() != b.normalizedFrame.has_value()) {
        return false;
    }
    if (a.normalizedFrame && !CGRectEqualToRect(*a.normalizedFrame, *b.normalizedFrame)) {
        return false;
    }
    return a.isSharedAcrossDesktops == b.isSharedAcrossDesktops;
}

} // namespace SpaceContinuity
