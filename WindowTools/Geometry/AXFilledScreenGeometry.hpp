#pragma once

#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/AppKit/NSScreen.hpp"

// What counts as a window that fills its screen. Frames are screen-relative (from the top-left corner of the
// screen's visible frame, y downwards); a difference "within" a tolerance is strictly below it.
namespace WindowTools::AXFilledScreenGeometry {

// The visible frame at the origin, inset (and standardised before and after).
CGRect filledFrame(const NSScreen& screen, const NSEdgeInsets& insets);
// Within 2 points on every value of the visible frame at the origin, the full frame at the origin, or the inset
// visible frame.
bool isFilledScreenFrame(const NSScreen& screen, const CGRect& windowFrame, const NSEdgeInsets& insets);
// Within 8 points in width and height of one of the same three sizes; positions are not compared. Reads the
// screen's frames: main thread only.
bool isFilledScreenSize(const NSScreen& screen, const CGRect& windowFrame, const NSEdgeInsets& insets);

} // namespace WindowTools::AXFilledScreenGeometry

namespace WindowTools {
// The same rectangle as `AXFilledScreenGeometry::filledFrame`.
CGRect filledScreenFrame(const NSScreen& screen, const NSEdgeInsets& insets);
} // namespace WindowTools
