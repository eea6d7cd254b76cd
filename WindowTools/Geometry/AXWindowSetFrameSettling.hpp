#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "WindowTools/Geometry/WindowInstricSize.hpp"

#include <optional>

// Whether a window has come to rest on an acceptable frame after a frame was written. T is the frame asked for,
// A the frame last written (applied), C the frame read back (current); all top-left.
namespace WindowTools::AXWindowSetFrameSettling {

bool isSettled(const CGRect& target, const CGRect& applied, const CGRect& current);
// The window came out smaller than a reduced size last applied.
bool isWidthBelowApplied(const CGRect& target, const CGRect& applied, const CGRect& current);
bool isHeightBelowApplied(const CGRect& target, const CGRect& applied, const CGRect& current);
// What the window's own limits are now known to be, per dimension checked.
WindowInstricSize updatedIntrinsicSize(const WindowInstricSize& intrinsic, bool checkWidth, bool checkHeight,
                                       const CGRect& target, const CGRect& applied, const CGRect& current);
// A frame 32 points shorter than the current one, for a window that stopped just above the screen's bottom.
std::optional<CGRect> shortenedFrameNearScreenBottom(const CGRect& target, const CGRect& applied,
                                                     const CGRect& current, const CGRect& screenFrame);
// The frame grown to the known limits towards the top-left, kept inside the bounds when there are any.
CGRect frameRespectingIntrinsicSize(const WindowInstricSize& intrinsic, const std::optional<CGRect>& bounds,
                                    const CGRect& frame);

} // namespace WindowTools::AXWindowSetFrameSettling
