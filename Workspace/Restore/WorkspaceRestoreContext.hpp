#pragma once

#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"

#include <memory>
#include <utility>

namespace Workspace {

class WorkspaceRestoreSession;

// What window matching and the per-window restore of one desktop or member work against: the running restore,
// the saved layout and the live desktop it was resolved to. Made by the restore engine; no behaviour of its own.
class WorkspaceRestoreContext final {
public:
    WorkspaceRestoreContext(std::shared_ptr<WorkspaceRestoreSession> session, WorkspaceBinding binding,
                            WorkspaceRestoreSpaceResolution resolvedSpace)
        : session(std::move(session)), binding(std::move(binding)), resolvedSpace(std::move(resolvedSpace)) {}

    const std::shared_ptr<WorkspaceRestoreSession> session;
    const WorkspaceBinding binding;
    const WorkspaceRestoreSpaceResolution resolvedSpace;
};

} // namespace Workspace
