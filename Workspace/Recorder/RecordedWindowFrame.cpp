/*
 * Rounds a window's live frame outward to whole coordinates and pairs it with the same frame
 * divided by the display's visible size.
 */
#include "Workspace/Recorder/RecordedWindowFrame.hpp"

namespace Workspace {

CGRect normalizedWindowFrame(const CGRect& frame, const WorkspaceDisplaySnapshot& display) {
    const CGRect& visible = display.visibleFrame;
    CGFloat width = visible.size.width;
    CGFloat height = visible.size.height;
    // Written as negations so that NaN is caught along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) {
        return CGRectZero;
    }
    return CGRectMake(CGRectGetMinX(frame) / width, CGRectGetMinY(frame) / height, CGRectGetWidth(frame) / width,
                      CGRectGetHeight(frame) / height);
}

RecordedWindowFrame RecordedWindowFrame::of(const CGRect& liveFrame, const WorkspaceDisplaySnapshot& display) {
    CGRect frame = CGRectIntegral(CGRectStandardize(liveFrame));
    return {frame, normalizedWindowFrame(frame, display)};
}

} // namespace Workspace
