/*
 * Works out where a saved window belongs on a target display and whether a live desktop already
 * holds the saved windows. restorePlan first decides whether the recorded display may be used,
 * then has targetFrame choose between the saved and the scaled frame, and clampFrame keeps the
 * result within the visible area. windowCountsMatch stands apart: it compares bundle identifiers
 * and looks at no frames.
 */
#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>
#include <vector>

namespace Workspace::WorkspaceRestorePlanner {

WorkspaceRestorePlan restorePlan(const AXWindowSnapshot& saved, CGWindowID liveWindowID, const WorkspaceBinding& binding,
                                 const WorkspaceDisplaySnapshot& targetDisplay, WorkspaceRestoreAction action) {
    // The binding's display scales the saved frame only when the window was recorded on it.
    std::optional<WorkspaceDisplaySnapshot> recordedDisplay;
    // When the identifiers differ, the binding's display says nothing about the area the frame was
    // measured in. The optional then stays empty, and targetFrame falls back to the normalised
    // frame.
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
    // Tells apart a plan that carries the saved states from one whose flags are merely at their
    // defaults, since both may hold nothing but false.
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
    // An empty recorded display makes this false before its sizes are read.
    const bool sameSize = recordedDisplay &&
                          std::fabs(recordedDisplay->visibleFrame->size.width - width) <= 1 &&
                          std::fabs(recordedDisplay->visibleFrame->size.height - height) <= 1;
    if (sameSize) {
        base = snapshot.frame;
    } else {
        const CGRect& normalized = snapshot.normalizedFrame;
        // Normalised values are fractions of the visible area. For example, (0.25, 0, 0.5, 1) on a
        // visible area of 1600 x 900 gives (400, 0, 800, 900).
        base = CGRectMake(CGRectGetMinX(normalized) * width, CGRectGetMinY(normalized) * height,
                          normalized.size.width * width, normalized.size.height * height);
    }
    // CGRectIntegral rounds outward, so the window never gets smaller: x 10.5 with width 100 spans
    // 10.5 to 110.5 and becomes x 10 with width 101.
    CGRect integral = CGRectIntegral(CGRectStandardize(base));
    return CGRectIntegral(clampFrame(integral, CGRectMake(0, 0, width, height)));
}

CGRect clampFrame(const CGRect& frame, const CGRect& bounds) {
    // Written as a negated comparison so that a NaN size is caught as well as zero and negative
    // ones.
    if (!(bounds.size.width > 0) || !(bounds.size.height > 0)) {
        return frame;
    }
    CGRect standard = CGRectStandardize(frame);
    // The size is limited before the position, because the position's upper limit subtracts the
    // new width. In bounds (0, 0, 1000, 800), the frame (900, -20, 400, 300) keeps its size, x
    // drops to 1000 - 400 = 600, and y rises to 0.
    CGFloat width = std::min(std::max(standard.size.width, CGFloat(1)), bounds.size.width);
    CGFloat height = std::min(std::max(standard.size.height, CGFloat(1)), bounds.size.height);
    CGFloat x = std::min(std::max(CGRectGetMinX(standard), CGRectGetMinX(bounds)), CGRectGetMaxX(bounds) - width);
    CGFloat y = std::min(std::max(CGRectGetMinY(standard), CGRectGetMinY(bounds)), CGRectGetMaxY(bounds) - height);
    return CGRectMake(x, y, width, height);
}

namespace {

// Adds the window's bundle identifier, borrowed from its record; one derived for a record without it is kept in
// `derived`, whose strings stay where they are as it grows.
void addBundleIdentifier(const AXWindowSnapshot& window, std::vector<std::string_view>& identifiers,
                         std::deque<std::string>& derived) {
    std::string made;
    const std::string& identifier = window.bundleIdentifier(made);
    // The address tells which case applies: a reference to `made` means the text was built here
    // and would die with this call, so it has to move into `derived` before a view of it is kept.
    if (&identifier == &made) {
        identifiers.emplace_back(derived.emplace_back(std::move(made)));
    } else {
        identifiers.emplace_back(identifier);
    }
}

} // namespace

bool windowCountsMatch(const WorkspaceBinding& binding, const std::string& spaceUUID,
                       const std::vector<AXLiveWindowSnapshot>& liveWindows) {
    // One identifier per counted window on each side, sorted: the counts match when both hold the same
    // identifiers as often. No string is copied for a record that has its identifier.
    std::deque<std::string> derived;
    std::vector<std::string_view> saved;
    saved.reserve(binding.windows.size());
    for (const auto& window : binding.windows) {
        if (!window.isMinimized && !window.isFullScreen && !window.appHidden) {
            addBundleIdentifier(window, saved, derived);
        }
    }
    std::vector<std::string_view> live;
    live.reserve(saved.size());
    for (const auto& window : liveWindows) {
        // A live window with no known space is not counted for any desktop.
        if (window.spaceUUID && *window.spaceUUID == spaceUUID && window.snapshot.isVisibleResolvedRegularWindow()) {
            addBundleIdentifier(window.snapshot, live, derived);
        }
    }
    // Differing totals can never match, so sorting is skipped. Two empty lists do match: a saved
    // desktop with nothing to count fits a live one without ordinary windows.
    if (saved.size() != live.size()) {
        return false;
    }
    std::sort(saved.begin(), saved.end());
    std::sort(live.begin(), live.end());
    // Compares the texts, not the view addresses. Sorted, [a, a, b] equals [a, a, b] but not [a,
    // b, b], although both hold three windows.
    return saved == live;
}

} // namespace Workspace::WorkspaceRestorePlanner
