#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

namespace Workspace {

// How a live window's frame is stored: standardised and widened to whole points, and that frame in fractions
// of its display's visible size. Frames are already relative to the visible frame's corner, so its origin plays
// no part; a display without a positive visible size gives the zero rectangle. Every recording and every
// comparison with a recording goes through here, so they agree to the point.
struct RecordedWindowFrame {
    CGRect frame = CGRectZero;
    CGRect normalizedFrame = CGRectZero;

    static RecordedWindowFrame of(const CGRect& liveFrame, const WorkspaceDisplaySnapshot& display);
};

// `frame` in fractions of `display`'s visible size (see above); `frame` is taken as it is.
CGRect normalizedWindowFrame(const CGRect& frame, const WorkspaceDisplaySnapshot& display);

} // namespace Workspace
