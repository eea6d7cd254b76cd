#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <memory>

namespace Workspace {

// The running restore as the restorer publishes it: a new identifier per run (it labels the run's log lines), the
// profile being restored and the run's progress.
struct WorkspaceRestoreActivity {
    Foundation::UUID id;
    WorkspaceProfile profile;
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();

    friend bool operator==(const WorkspaceRestoreActivity&, const WorkspaceRestoreActivity&) = default;
};

} // namespace Workspace
