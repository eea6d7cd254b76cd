#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <algorithm>

namespace Utils {

// What the auto-scrollbar scroll view derives from the content's frame (in the scroll view's own space, so its
// minimum x turns negative as the content scrolls right), the visible width and the track's width.
struct AutoScrollbarMetrics {
    CGRect contentFrame{};
    double viewportWidth = 0;
    double trackWidth = 0;

    double contentWidth() const { return CGRectGetWidth(contentFrame); }
    bool overflows() const { return viewportWidth > 0 && contentWidth() > viewportWidth; }
    double maximumOffset() const { return contentWidth() - viewportWidth; }
    double thumbWidth() const { return trackWidth * viewportWidth / contentWidth(); }
    double freeTrack() const { return trackWidth - thumbWidth(); }
    double progress() const {
        auto value = -CGRectGetMinX(contentFrame) / maximumOffset();
        return value <= 0 ? 0 : std::min(value, 1.0);
    }
    double thumbOffset() const { return progress() * freeTrack(); }
    // The scroll offset a thumb drag of `translation` asks for from `start`, within 0…maximum.
    double dragTarget(double translation, double start) const {
        return std::clamp(translation * maximumOffset() / freeTrack() + start, 0.0, std::max(maximumOffset(), 0.0));
    }
    // The wheel's delta: vertical unless the horizontal one is larger (ties go to vertical), in points.
    static double wheelDelta(double deltaX, double deltaY, bool hasPreciseDeltas, double horizontalLineScroll) {
        auto delta = std::abs(deltaY) >= std::abs(deltaX) ? deltaY : deltaX;
        return delta * (hasPreciseDeltas ? 1.0 : horizontalLineScroll);
    }
};

} // namespace Utils
