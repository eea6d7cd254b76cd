#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace Workspace::WorkspaceRestorePlanner {

WorkspaceRestorePlan restorePlan(const AXWindowSnapshot& saved, CGWindowID liveWindowID, const WorkspaceBinding& binding,
                                 const WorkspaceDisplaySnapshot& targetDisplay, WorkspaceRestoreAction action) {
    // The binding's display scales the saved frame only when the window was recorded on it.
    std::optional<WorkspaceDisplaySnapshot> recordedDisplay;
    if (binding.displaySnapshot.displayIdentifier == saved.display.displayIdentifier) {
        recordedDisplay = binding.displaySnapshot;
    }
    WorkspaceRestorePlan plan;
    plan.snapshotUUID = saved.uuid;
    plan.liveWindowID = liveWindowID;
    plan.targetDisplayIdentifier = targetDisplay.displayIdentifier;
    plan.targetFrame = targetFrame(saved, recordedDisplay, targetDisplay);
    plan.action = std::string(rawValue(action));
    plan.usedFallback = action != WorkspaceRestoreAction::sameWindowID;
    plan.isFloating = saved.isFloating;
    plan.isFilledScreen = saved.isFilledScreen;
    plan.isMinimized = saved.isMinimized;
    plan.isFullScreen = saved.isFullScreen;
    plan.appHidden = saved.appHidden;
    plan.restoresWindowState = true;
    plan.requiresWindowMove = true;
    return plan;
}

CGRect targetFrame(const AXWindowSnapshot& snapshot, const std::optional<WorkspaceDisplaySnapshot>& recordedDisplay,
                   const WorkspaceDisplaySnapshot& targetDisplay) {
    const CGRect& visible = targetDisplay.visibleFrame;
    CGFloat width = visible.size.width;
    CGFloat height = visible.size.height;

    CGRect base;
    const bool sameSize = recordedDisplay &&
                          std::fabs(recordedDisplay->visibleFrame->size.width - width) <= 1 &&
                          std::fabs(recordedDisplay->visibleFrame->size.height - height) <= 1;
    if (sameSize) {
        base = snapshot.frame;
    } else {
        const CGRect& normalized = snapshot.normalizedFrame;
        base = CGRectMake(CGRectGetMinX(normalized) * width, CGRectGetMinY(normalized) * height,
                          normalized.size.width * width, normalized.size.height * height);
    }
    CGRect integral = CGRectIntegral(CGRectStandardize(base));
    return CGRectIntegral(clampFrame(integral, CGRectMake(0, 0, width, height)));
}

CGRect clampFrame(const CGRect& frame, const CGRect& bounds) {
    if (!(bounds.size.width > 0) || !(bounds.size.height > 0)) {
        return frame;
    }
    CGRect standard = CGRectStandardize(frame);
    CGFloat width = std::min(std::max(standard.size.width, CGFloat(1)), bounds.size.width);
    CGFloat height = std::min(std::max(standard.size.height, CGFloat(1)), bounds.size.height);
    CGFloat x = std::min(std::max(CGRectGetMinX(standard), CGRectGetMinX(bounds)), CGRectGetMaxX(bounds) - width);
    CGFloat y = std::min(std::max(CGRectGetMinY(standard), CGRectGetMinY(bounds)), CGRectGetMaxY(bounds) - height);
    return CGRectMake(x, y, width, height);
}

bool windowCountsMatch(const WorkspaceBinding& binding, const std::string& spaceUUID,
                       const std::vector<AXLiveWindowSnapshot>& liveWindows) {
    std::string derived;
    std::map<std::string, int> saved;
    for (const auto& window : binding.windows) {
        if (!window.isMinimized && !window.isFullScreen && !window.appHidden) {
            ++saved[window.bundleIdentifier(derived)];
        }
    }
    std::map<std::string, int> live;
    for (const auto& window : liveWindows) {
        if (window.spaceUUID && *window.spaceUUID == spaceUUID && window.snapshot.isVisibleResolvedRegularWindow()) {
            ++live[window.snapshot.bundleIdentifier(derived)];
        }
    }
    return saved == live;
}

} // namespace Workspace::WorkspaceRestorePlanner
