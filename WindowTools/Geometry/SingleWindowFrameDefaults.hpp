#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

// The default frame of a window that is alone on its desktop.
namespace WindowTools::SingleWindowFrameDefaults {

inline constexpr CGFloat screenFraction = 0.75;
inline constexpr CGFloat aspectRatio = 1.25;

// A frame of three quarters of the area's shorter side at 1.25 : 1, grown to the minimum size without leaving the
// area, centred on it. An area without width or height comes back unchanged.
CGRect defaultFrame(const CGRect& area, CGFloat minimumWidth, CGFloat minimumHeight);

} // namespace WindowTools::SingleWindowFrameDefaults
