#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Restore/WorkspacePlannedWindowAction.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Store/TargetDesktop.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Workspace {

// One desktop of a running restore, changed in place by the restore's stages (main thread). Shared by reference.
class WorkspaceRestoreDesktopTask {
public:
    WorkspaceRestoreDesktopTask(TargetDesktop target, std::int64_t index, std::optional<WorkspaceBinding> binding)
        : target(std::move(target)), index(index), binding(std::move(binding)) {}

    const TargetDesktop target;
    // Position among the display's regular desktops from 0; -1 for a full-screen desktop.
    const std::int64_t index;
    // The layout assigned to the desktop.
    const std::optional<WorkspaceBinding> binding;
    // The live desktop, once resolved.
    std::optional<WorkspaceRestoreSpaceResolution> resolution;
    // One list per application.
    std::vector<std::vector<WorkspacePlannedWindowAction>> windowActions;
    // Live windows on the target desktop that no saved window claimed.
    std::vector<AXLiveWindowSnapshot> cleanupWindows;
    WorkspaceRestoreResult result;
    // Its issues collect the desktop's issues.
    WorkspaceRestoreBindingResult bindingResult;
    // Saved windows that may stay missing without failing the desktop.
    std::set<Foundation::UUID> allowedMissingSnapshotIDs;
    // Desktops created on behalf of this desktop.
    std::int64_t createdSpaceCount = 0;
    bool membersRestored = false;
    bool didClean = false;
    bool didApplyLayout = false;
    bool didSkipUnchangedLayout = false;
    bool requiresLayoutRestore = false;
    bool requiresFrameStability = false;
};

} // namespace Workspace
