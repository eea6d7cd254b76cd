#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Window geometry between the coordinate systems in use, frame setting in an order chosen by a fit test, the
// desktop that holds a window, element validity and the window that contains an element. The first screen is the
// first of `NSScreen::screens()` and H its frame's height; with no screens at all the conversions hand their input
// back. Coordinates: top-left global (Accessibility, window server), bottom-left global (screens' frames) and
// screen-relative (from the top-left corner of one screen's visible frame, y downwards).
namespace WindowTools {

CGRect absoluteFrameFromRelative(const NSScreen& screen, const CGRect& relative);
CGRect relativeFrameFromAbsolute(const NSScreen& screen, const CGRect& absolute);
// The same with H given, for a caller converting many frames against one list of screens.
CGRect relativeFrameFromAbsolute(const NSScreen& screen, const CGRect& absolute, std::optional<CGFloat> primaryHeight);
// H, when there is a screen.
std::optional<CGFloat> primaryScreenHeight();
// Between top-left and bottom-left global coordinates; the same formula serves both ways.
CGRect flippedAgainstPrimaryScreen(const CGRect& rect);
CGPoint flippedAgainstPrimaryScreen(CGPoint point);
CGRect bottomLeftFrameFromRelative(const NSScreen& screen, const CGRect& relative);
// The screen's visible frame and frame sizes at the origin.
CGRect visibleBounds(const NSScreen& screen);
CGRect bounds(const NSScreen& screen);

// Writes position and size so that the application's constraints do the least harm: position first when the
// window fits at its new place with its old size, size first when it fits at its old place with its new size,
// both twice otherwise. Nothing is written for an unchanged frame or without a screen; write failures are not
// reported (callers that must know read the frame back). Frames in top-left global coordinates.
void setFrame(const AXUIElementRef& element, std::shared_ptr<NSScreen> screen, const CGRect& target,
              const CGRect& current);
void setFrameRelativeToScreen(const AXUIElementRef& element, const std::shared_ptr<NSScreen>& screen,
                              const CGRect& target);
void setAbsoluteFrame(const AXUIElementRef& element, const CGRect& target);
void setPositionRelativeToScreen(const AXUIElementRef& element, const NSScreen& screen, CGPoint point);

std::optional<CGRect> relativeFrame(const AXUIElementRef& element, const NSScreen& screen);
// From the window server's bounds of the window, on the screen that shows its desktop (or, when displays share
// their desktops, the screen it overlaps most).
std::optional<std::pair<CGRect, std::shared_ptr<NSScreen>>>
frameRelativeToScreen(const AXUIElementRef& element, std::optional<std::uint64_t> spaceID,
                      const std::vector<DisplaySpaces>& displays);
std::optional<std::pair<CGRect, std::shared_ptr<NSScreen>>> currentFrameRelativeToScreen(const AXUIElementRef& element);
// The desktop that holds the element's window: the last the window server lists it on.
std::optional<std::uint64_t> spaceID(const AXUIElementRef& element);
// The element's role cannot be read.
bool isInvalid(const AXUIElementRef& element);
// The element itself when it is a window, else its window or top-level element, else the first window up its
// parent chain within `maxDepth` steps (a loop or running out of steps is logged and gives nothing).
AXUIElementRef containingWindow(const AXUIElementRef& element, int maxDepth);

} // namespace WindowTools
