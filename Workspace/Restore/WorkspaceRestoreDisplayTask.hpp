#pragma once

#include "Workspace/Restore/WorkspaceRestoreDesktopTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Store/TargetDisplay.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// One display of a running restore, changed in place by the restore's stages (main thread). Shared by reference.
class WorkspaceRestoreDisplayTask {
public:
    WorkspaceRestoreDisplayTask(TargetDisplay target, std::int64_t requiredCount,
                                std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops)
        : target(std::move(target)), requiredCount(requiredCount), desktops(std::move(desktops)) {}

    // The profile's display with its ordered desktops.
    const TargetDisplay target;
    // The number of ordinary desktops the display must have.
    const std::int64_t requiredCount;
    // Regular desktops first, in the display's order, then full-screen desktops.
    const std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops;
    // The display's ordinary desktops left to right as the restore expects them (Space keys).
    std::vector<std::string> expectedSpaceUUIDs;
    std::int64_t initialDesktopCount = 0;
    // Never negative.
    std::int64_t createdDesktopCount = 0;
    std::int64_t deletedDesktopCount = 0;
    // Why desktop preparation gave up on the display.
    std::optional<WorkspaceRestoreError> preparationError;
    // Out of the restore; never cleared.
    bool isBlocked = false;

    // Still taking part in the restore: prepared and not blocked.
    bool isUsable() const { return !preparationError && !isBlocked; }
};

} // namespace Workspace
