#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"

// The public window list: one dictionary per window, front to back. Above, below and including a window are
// relative to `relativeToWindow`; "above" and "below" imply on-screen windows only. Desktop elements are the
// windows at or below the desktop-icon level.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);

// The dictionaries of the windows whose numbers the array holds, in the array's order; numbers the window server
// does not know are left out. Null when the argument is not an array.
CFArrayRef CGWindowListCreateDescriptionFromArray(const CFArrayRef& windowArray);
