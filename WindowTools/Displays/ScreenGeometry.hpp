#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <memory>
#include <vector>

// Between the screens' coordinates (origin at the bottom-left of the first screen, y up) and the top-left
// coordinates of Accessibility frames and the window server (origin at the top-left of the first screen, y down).
// The first screen's height H turns (x, y, w, h) in one into (x, H − y − h, w, h) in the other. Every call reads
// the screens afresh.
namespace WindowTools {

// The screen's frame in top-left coordinates; its frame unchanged when there are no screens.
CGRect flippedFrame(const NSScreen& screen);
// The screen with the largest overlap (the earlier one on a tie); none when nothing overlaps.
std::shared_ptr<NSScreen> screenContainingAXFrame(const CGRect& axFrame);
// The first screen that wholly contains the frame, edges included.
std::shared_ptr<NSScreen> screenEnclosingAXFrame(const CGRect& axFrame);
// Left to right, then bottom to top, then by display number.
std::vector<std::shared_ptr<NSScreen>> screensInSpatialOrder();
// The band the menu bar takes.
CGFloat topInset(const NSScreen& screen);
// The band the Dock takes at the bottom; never below 0.
CGFloat bottomInset(const NSScreen& screen);

} // namespace WindowTools
