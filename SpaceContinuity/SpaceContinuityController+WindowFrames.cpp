/*
 * Turns captured window frames, held as fractions of a visible area, into frames in points and
 * applies them one window at a time. The display is looked up before the loop, so an unknown one
 * fails even when there is no window to place. A window whose frame cannot be computed is skipped
 * and the rest go on.
 */
#include "SpaceContinuity/SpaceContinuityController.hpp"

#include "Platform/Concurrency/MainActor.hpp"

#include <algorithm>
#include <cmath>

namespace SpaceContinuity {

using Concurrency::Task;

namespace {

constexpr double smallestPlacedSide = 1;

// The frame in points on a visible area of `width` × `height`, kept inside it; nothing when the fractions or
// the area cannot give one.
std::optional<CGRect> placedFrame(const std::optional<CGRect>& normalized, double width, double height) {
    if (!normalized) {
        return std::nullopt;
    }
    double x = normalized->origin.x;
    double y = normalized->origin.y;
    double w = normalized->size.width;
    double h = normalized->size.height;
    // Checked first because NaN compares false with everything and would slip through the clamping
    // below.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w == 0 ||
        h == 0) {
        return std::nullopt;
    }
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // The standardised rectangle: sides by magnitude, from the smallest corner.
    double minX = std::min(x, x + w);
    double minY = std::min(y, y + h);
    // A side under one point grows to one, but the area's own size has the last word.
    double placedWidth = std::min(width, std::max(std::abs(w) * width, smallestPlacedSide));
    double placedHeight = std::min(height, std::max(std::abs(h) * height, smallestPlacedSide));
    // The size is settled first because it limits the origin: on a width of 1000, x 0.8 and w 0.5
    // give a width of 500 and an x of min(800, 500) = 500.
    double placedX = std::min(std::max(minX * width, 0.0), width - placedWidth);
    double placedY = std::min(std::max(minY * height, 0.0), height - placedHeight);
    return CGRectMake(placedX, placedY, placedWidth, placedHeight);
}

} // namespace

Task<void> SpaceContinuityController::applyWindowFrames(DesktopSnapshot desktop,
                                                        std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    // Read once, so all windows are scaled to the same size even if the display changes during the
    // waits.
    auto visible = display(displayIdentifier).visibleSize;
    for (const auto& window : desktop.windows) {
        if (window.isSharedAcrossDesktops) {
            continue;
        }
        Concurrency::checkCancellation();
        auto frame = placedFrame(window.normalizedFrame, visible.width, visible.height);
        if (!frame) {
            continue;
        }
        co_await system_->setWindowFrame(*frame, window.identity, displayIdentifier);
        co_await Concurrency::MainActor::hop();
    }
}

} // namespace SpaceContinuity
