/*
 * Converts rectangles between bottom-left and top-left screen coordinates and uses that to match
 * Accessibility frames to screens, to order the screens and to measure the bands outside the
 * visible frame. The conversions pivot on the height of the first screen in the list, whichever
 * screen is being asked about.
 */
#include "WindowTools/Displays/ScreenGeometry.hpp"

#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <algorithm>
#include <cmath>

namespace WindowTools {

namespace {

// With a pivot of 1080, a rectangle at y 100 and 200 high moves to 1080 − 300 = 780; applying it
// again gives 100 back, so one function serves both directions.
CGRect flipped(const CGRect& rect, CGFloat pivotHeight) {
    return CGRectMake(rect.origin.x, pivotHeight - (rect.origin.y + rect.size.height), rect.size.width,
                      rect.size.height);
}

} // namespace

CGRect flippedFrame(const NSScreen& screen) {
    auto screens = NSScreen::screens();
    auto frame = screen.frame();
    if (screens.empty()) {
        return frame;
    }
    return flipped(frame, screens.front()->frame().size.height);
}

std::shared_ptr<NSScreen> screenContainingAXFrame(const CGRect& axFrame) {
    auto screens = NSScreen::screens();
    if (screens.empty()) {
        return nullptr;
    }
    auto rect = flipped(axFrame, screens.front()->frame().size.height);
    std::shared_ptr<NSScreen> best;
    CGFloat bestArea = 0;
    for (const auto& screen : screens) {
        auto overlap = CGRectIntersection(screen->frame(), rect);
        // Covers screens apart from the frame and those that merely touch its edge.
        if (CGRectIsNull(overlap) || CGRectIsEmpty(overlap)) {
            continue;
        }
        CGFloat area = overlap.size.width * overlap.size.height;
        // Being strict, the comparison keeps the earlier screen on a tie.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

std::shared_ptr<NSScreen> screenEnclosingAXFrame(const CGRect& axFrame) {
    for (const auto& screen : NSScreen::screens()) {
        // Here the screen is flipped rather than the frame, so both are in top-left coordinates.
        if (CGRectContainsRect(flippedFrame(*screen), axFrame)) {
            return screen;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<NSScreen>> screensInSpatialOrder() {
    auto screens = NSScreen::screens();
    std::stable_sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) {
        auto fa = a->frame();
        auto fb = b->frame();
        if (CGRectGetMinX(fa) != CGRectGetMinX(fb)) {
            return CGRectGetMinX(fa) < CGRectGetMinX(fb);
        }
        if (CGRectGetMinY(fa) != CGRectGetMinY(fb)) {
            return CGRectGetMinY(fa) < CGRectGetMinY(fb);
        }
        // Settles screens that share an origin, so their order does not depend on how the system
        // lists them.
        return displayID(*a) < displayID(*b);
    });
    return screens;
}

CGFloat topInset(const NSScreen& screen) {
    // A frame ending at 1080 with a visible frame ending at 1055 gives 25.
    return CGRectGetMaxY(screen.frame()) - CGRectGetMaxY(screen.visibleFrame());
}

CGFloat bottomInset(const NSScreen& screen) {
    CGFloat inset = CGRectGetMinY(screen.visibleFrame()) - CGRectGetMinY(screen.frame());
    // NaN fails every ordering comparison, so it needs its own test to become 0.
    return std::isnan(inset) || inset < 0 ? 0 : inset;
}

} // namespace WindowTools
