#pragma once

#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

namespace Workspace {

// A live window a restore claimed for a saved window, and how it was found.
struct WorkspaceRestoreWindowClaim {
    WorkspaceWindowIDRegistry::Claim claim;
    WorkspaceRestoreAction action = WorkspaceRestoreAction::sameWindowID;

    friend bool operator==(const WorkspaceRestoreWindowClaim&, const WorkspaceRestoreWindowClaim&) = default;
};

} // namespace Workspace
