#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <optional>
#include <string>
#include <vector>

// Pure helpers of matching saved windows to live ones. They keep nothing between calls.
namespace Workspace::WorkspaceRestorePlanner {

// The frame a saved window must take on `targetDisplay`, relative to its visible area: the saved frame when
// the recorded display's visible area is within 1 point of the target's in both sizes, else the normalised
// frame scaled to the target; integral and inside the target's visible area.
CGRect targetFrame(const AXWindowSnapshot& snapshot, const std::optional<WorkspaceDisplaySnapshot>& recordedDisplay,
                   const WorkspaceDisplaySnapshot& targetDisplay);

// The plan that puts `liveWindowID` where the saved window of `binding` stood, on `targetDisplay`, and takes its
// saved states back; every found window but the registry's own counts as a fallback. It still has to move: the
// caller clears `requiresWindowMove` once it knows the window stands in place.
WorkspaceRestorePlan restorePlan(const AXWindowSnapshot& saved, CGWindowID liveWindowID, const WorkspaceBinding& binding,
                                 const WorkspaceDisplaySnapshot& targetDisplay, WorkspaceRestoreAction action);

// `frame` fitted into `bounds`: at least 1 x 1 and at most the bounds' size, moved inside. Bounds without a
// positive width and height leave the frame as it is.
CGRect clampFrame(const CGRect& frame, const CGRect& bounds);

// Whether the live desktop `spaceUUID` already holds, per application, as many ordinary visible windows as the
// saved desktop holds windows that are neither minimised, full screen nor of a hidden application.
bool windowCountsMatch(const WorkspaceBinding& binding, const std::string& spaceUUID,
                       const std::vector<AXLiveWindowSnapshot>& liveWindows);

} // namespace Workspace::WorkspaceRestorePlanner
