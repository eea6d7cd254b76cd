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
    // The layout is shared with whoever holds it (a desktop of the restore), not copied: it stays as long as the
    // context does.
    WorkspaceRestoreContext(std::shared_ptr<WorkspaceRestoreSession> session,
                            std::shared_ptr<const WorkspaceBinding> binding,
                            WorkspaceRestoreSpaceResolution resolvedSpace)
        : session(std::move(session)), sharedBinding(std::move(binding)), binding(*sharedBinding),
          resolvedSpace(std::move(resolvedSpace)) {}

    const std::shared_ptr<WorkspaceRestoreSession> session;
    const std::shared_ptr<const WorkspaceBinding> sharedBinding;
    const WorkspaceBinding& binding;
    const WorkspaceRestoreSpaceResolution resolvedSpace;
};

} // namespace Workspace
