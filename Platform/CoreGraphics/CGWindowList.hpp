#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"

// The public window list: one dictionary per window, front to back. Above, below and including a window are
// relative to `relativeToWindow`; "above" and "below" imply on-screen windows only. Desktop elements are the
// windows at or below the desktop-icon level.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);

// The dictionaries of the windows whose numbers the array holds, in the array's order; numbers the window server
// does not know are left out. Null when the argument is not an array.
CFArrayRef CGWindowListCreateDescriptionFromArray(const CFArrayRef& windowArray);

// Window images.
using CGWindowImageOption = std::uint32_t;
inline constexpr CGWindowImageOption kCGWindowImageDefault = 0;
inline constexpr CGWindowImageOption kCGWindowImageBoundsIgnoreFraming = 1 << 0;
inline constexpr CGWindowImageOption kCGWindowImageShouldBeOpaque = 1 << 1;
inline constexpr CGWindowImageOption kCGWindowImageOnlyShadows = 1 << 2;
inline constexpr CGWindowImageOption kCGWindowImageBestResolution = 1 << 3;
inline constexpr CGWindowImageOption kCGWindowImageNominalResolution = 1 << 4;

// An image of windows drawn by the window server. Only one window alone is drawn here: `listOption`
// kCGWindowListOptionIncludingWindow with the null rectangle (the window's own bounds), at its display's resolution,
// or one pixel per point with kCGWindowImageNominalResolution. Null for any other request and for a window the
// window server does not know or that has no area; without the screen-recording permission the image of another
// program's window has its size but no pixels.
CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption imageOption);
