/*
 * Converts window frames between three coordinate systems, writes them to windows and finds the
 * screen, desktop or window an element belongs to. Conversions meet in top-left global
 * coordinates, and each one that shifts or flips y needs the first screen's height, so without
 * screens it returns its input. The setters turn a relative target into a global one and, except
 * for a position alone, end in the ordering logic of setFrame. Queries use two sources: the
 * Accessibility API for position, size, role and parents, and the window server for bounds and
 * desktops, tied to an element by its cached window ID.
 */
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Displays/ScreenGeometry.hpp"
#include "WindowTools/Geometry/CGRect+Edges.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <algorithm>
#include <unordered_set>

namespace WindowTools {

namespace {

// Built on the first call and shared by later ones, since the local static is initialised once.
const Darwin::OSLog& geometryLog() {
    static const Darwin::OSLog log("com.vantrel.WindowTools", "AXUIElement");
    return log;
}

// The zero rectangle stands for a frame that cannot be read.
CGRect currentFrame(const AXUIElementRef& element) {
    // Position and size are two separate reads, and one failure discards both. In setFrame the
    // resulting zero rectangle acts as an empty window at the origin, so a target whose origin
    // lies inside the fit box gets its position written first.
    auto position = AccessibilityElement::position(element);
    auto size = AccessibilityElement::size(element);
    return position && size ? CGRect{*position, *size} : CGRectZero;
}

bool isWindow(const AXUIElementRef& element) {
    return element && AccessibilityElement::role(element) == "AXWindow";
}

// CFHash goes with CFEqual: equal elements must have equal hashes, or the set in containingWindow
// would miss a repeat. Comparing pointers would not do, because two references can denote the same
// element.
struct ElementHash {
    std::size_t operator()(const AXUIElementRef& element) const { return CFHash(element); }
};
struct ElementEqual {
    bool operator()(const AXUIElementRef& a, const AXUIElementRef& b) const { return CFEqual(a, b); }
};

} // namespace

// MARK: - Conversions

std::optional<CGFloat> primaryScreenHeight() {
    // The emptiness test must come first, as front() on an empty list is undefined.
    auto screens = NSScreen::screens();
    if (screens.empty()) {
        return std::nullopt;
    }
    return screens.front()->frame().size.height;
}

// Adds the gap between the top of the first screen and the top of this screen's visible frame.
// With a first screen 1080 high and a visible frame whose top is at 1055 in bottom-left
// coordinates, the gap is 25, so a relative y of 10 becomes 35. A screen reaching above the first
// one gives a negative gap.
CGRect absoluteFrameFromRelative(const NSScreen& screen, const CGRect& relative) {
    auto height = primaryScreenHeight();
    if (!height) {
        return relative;
    }
    auto visible = screen.visibleFrame();
    return CGRectMake(relative.origin.x + CGRectGetMinX(visible), relative.origin.y + (*height - CGRectGetMaxY(visible)),
                      relative.size.width, relative.size.height);
}

CGRect relativeFrameFromAbsolute(const NSScreen& screen, const CGRect& absolute) {
    return relativeFrameFromAbsolute(screen, absolute, primaryScreenHeight());
}

// Subtracts what absoluteFrameFromRelative adds, so the two undo each other only while the first
// screen's height and the visible frame stay the same: with a gap of 25, y 35 goes back to 10.
CGRect relativeFrameFromAbsolute(const NSScreen& screen, const CGRect& absolute, std::optional<CGFloat> height) {
    if (!height) {
        return absolute;
    }
    auto visible = screen.visibleFrame();
    return CGRectMake(absolute.origin.x - CGRectGetMinX(visible), absolute.origin.y - (*height - CGRectGetMaxY(visible)),
                      absolute.size.width, absolute.size.height);
}

CGRect flippedAgainstPrimaryScreen(const CGRect& rect) {
    auto height = primaryScreenHeight();
    if (!height) {
        return rect;
    }
    // The origin moves to the opposite horizontal edge, which is why the height is subtracted too.
    // With a first screen 1080 high, a rectangle at y 100 and 300 high lands at 680, and a second
    // flip returns it to 100.
    return CGRectMake(rect.origin.x, *height - rect.origin.y - CGRectStandardize(rect).size.height, rect.size.width,
                      rect.size.height);
}

CGPoint flippedAgainstPrimaryScreen(CGPoint point) {
    // A zero size leaves no height to subtract, so y 100 on a first screen 1080 high becomes 980.
    return flippedAgainstPrimaryScreen(CGRect{point, CGSizeZero}).origin;
}

CGRect bottomLeftFrameFromRelative(const NSScreen& screen, const CGRect& relative) {
    return flippedAgainstPrimaryScreen(absoluteFrameFromRelative(screen, relative));
}

CGRect visibleBounds(const NSScreen& screen) {
    auto visible = screen.visibleFrame();
    return CGRectStandardize(CGRectMake(0, 0, visible.size.width, visible.size.height));
}

CGRect bounds(const NSScreen& screen) {
    auto frame = screen.frame();
    return CGRectStandardize(CGRectMake(0, 0, frame.size.width, frame.size.height));
}

// MARK: - Frame setting

void setFrame(const AXUIElementRef& element, std::shared_ptr<NSScreen> screen, const CGRect& target,
              const CGRect& current) {
    // The comparison is exact, so a difference of a fraction of a point is still written.
    if (CGRectEqualToRect(target, current)) {
        return;
    }
    if (!screen) {
        screen = screenContainingAXFrame(target);
    }
    if (!screen) {
        return;
    }
    // The fit box keeps the visible frame's size only: a target on another display counts as sticking out.
    auto visible = screen->visibleFrame();
    CGRect box = CGRectMake(0, 0, visible.size.width, visible.size.height);
    auto writePosition = [&] { AccessibilityElement::setPosition(element, target.origin); };
    auto writeSize = [&] { AccessibilityElement::setSize(element, target.size); };
    // Tests the state between the two writes, when the window has its new origin but still its old
    // size. In a 1440 by 875 box, going from 1400 by 800 at (0, 0) to 500 by 700 at (900, 100)
    // fails here, as 900 + 1400 passes 1440. The next test succeeds with 500 by 700 at (0, 0), so
    // the size goes first.
    if (!extendsBeyond(box, CGRect{target.origin, current.size})) {
        writePosition();
        writeSize();
    } else if (!extendsBeyond(box, CGRect{current.origin, target.size})) {
        writeSize();
        writePosition();
    } else {
        // Neither intermediate state fits, so the first pair may be cut short by the application;
        // the second pair repeats both values once the window has moved.
        writeSize();
        writePosition();
        writeSize();
        writePosition();
    }
}

void setFrameRelativeToScreen(const AXUIElementRef& element, const std::shared_ptr<NSScreen>& screen,
                              const CGRect& target) {
    // The screen is dereferenced here, so it must not be null, unlike the one given to setFrame.
    auto absolute = absoluteFrameFromRelative(*screen, target);
    setFrame(element, screen, absolute, currentFrame(element));
}

void setAbsoluteFrame(const AXUIElementRef& element, const CGRect& target) {
    // A null screen makes setFrame choose one from the target rather than from where the window is
    // now.
    setFrame(element, nullptr, target, currentFrame(element));
}

void setPositionRelativeToScreen(const AXUIElementRef& element, const NSScreen& screen, CGPoint point) {
    // Only the origin is written, without reading the current frame or testing the fit.
    AccessibilityElement::setPosition(element, absoluteFrameFromRelative(screen, CGRect{point, CGSizeZero}).origin);
}

// MARK: - Queries

std::optional<CGRect> relativeFrame(const AXUIElementRef& element, const NSScreen& screen) {
    auto position = AccessibilityElement::position(element);
    auto size = AccessibilityElement::size(element);
    // Unlike currentFrame, a failed read is reported as nothing, so callers can tell it from a
    // real frame at the origin.
    if (!position || !size) {
        return std::nullopt;
    }
    return relativeFrameFromAbsolute(screen, CGRect{*position, *size});
}

std::optional<std::pair<CGRect, std::shared_ptr<NSScreen>>>
frameRelativeToScreen(const AXUIElementRef& element, std::optional<std::uint64_t> spaceID,
                      const std::vector<DisplaySpaces>& displays) {
    auto bounds = SkyLightUtils::windowBounds(cachedWindowID(element));
    if (!bounds) {
        return std::nullopt;
    }
    std::shared_ptr<NSScreen> screen;
    // With shared desktops a space does not identify one display, so the bounds decide. With
    // separate ones only the given space counts: if it is absent or its screen is not found, the
    // result is nothing, with no fallback to overlap.
    if (!NSScreen::screensHaveSeparateSpaces()) {
        screen = screenContainingAXFrame(*bounds);
    } else if (spaceID) {
        auto key = spaceUUID(*spaceID, displays);
        auto holder = key ? screenAndSpace(*key, displays) : std::nullopt;
        screen = holder ? holder->first : nullptr;
    }
    if (!screen) {
        return std::nullopt;
    }
    return std::make_pair(relativeFrameFromAbsolute(*screen, *bounds), screen);
}

std::optional<std::pair<CGRect, std::shared_ptr<NSScreen>>> currentFrameRelativeToScreen(const AXUIElementRef& element) {
    // The display list and the space matter only when displays have separate desktops, so both
    // lookups are skipped otherwise.
    if (!NSScreen::screensHaveSeparateSpaces()) {
        return frameRelativeToScreen(element, std::nullopt, {});
    }
    std::vector<DisplaySpaces> displays;
    try {
        displays = decodeManagedDisplaySpaces();
    } catch (const std::exception&) {
        // A decoding failure ends here as an empty list and does not reach the caller as an
        // exception.
        displays.clear();
    }
    return frameRelativeToScreen(element, spaceID(element), displays);
}

std::optional<std::uint64_t> spaceID(const AXUIElementRef& element) {
    CGWindowID window = cachedWindowID(element);
    if (NSScreen::screensHaveSeparateSpaces()) {
        auto spaces = SkyLightUtils::spacesForWindows({window}, 7);
        if (spaces && !spaces->empty()) {
            return spaces->back();
        }
    }
    // Reached when desktops are shared or the direct query gave nothing. Walking the list
    // backwards means a window found on several desktops yields the last of them, in line with
    // back() above.
    auto all = SkyLightUtils::allSpaceIDs();
    for (auto space = all.rbegin(); space != all.rend(); ++space) {
        auto windows = SkyLightUtils::windowIDs({*space}, 0, CGSCopyWindowsOptions::flag2, 0, 0);
        if (windows && std::find(windows->begin(), windows->end(), window) != windows->end()) {
            return *space;
        }
    }
    return std::nullopt;
}

bool isInvalid(const AXUIElementRef& element) {
    CFTypeRef role;
    AXError error = AXUIElementCopyAttributeValue(element, "AXRole", &role);
    return error == kAXErrorInvalidUIElement || !role;
}

AXUIElementRef containingWindow(const AXUIElementRef& element, int maxDepth) {
    if (isWindow(element)) {
        return element;
    }
    for (auto candidate : {AccessibilityElement::window(element), AccessibilityElement::topLevelElement(element)}) {
        if (isWindow(candidate)) {
            return candidate;
        }
    }
    // Visited elements are told apart by equality; their hashes only name them in the log.
    std::unordered_set<AXUIElementRef, ElementHash, ElementEqual> visited;
    auto current = element;
    // Each pass reads one parent, so a limit of 3 examines at most three ancestors, and a limit of
    // zero or less goes straight to the log entry below. The starting element was already tested
    // above, so only parents are tested here.
    for (long depth = 0; depth < maxDepth; ++depth) {
        if (!visited.insert(current).second) {
            geometryLog().fault("AX parent chain loop detected: hash=" + std::to_string(static_cast<long>(CFHash(current))) +
                                ", depth=" + std::to_string(depth));
            return nullptr;
        }
        auto parent = AccessibilityElement::parent(current);
        if (!parent) {
            return nullptr;
        }
        if (isWindow(parent)) {
            return parent;
        }
        current = std::move(parent);
    }
    geometryLog().fault("AX parent chain exceeded max depth: start=" + std::to_string(static_cast<long>(CFHash(element))) +
                        ", maxDepth=" + std::to_string(maxDepth));
    return nullptr;
}

} // namespace WindowTools
