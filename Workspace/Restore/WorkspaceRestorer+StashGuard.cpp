#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Restore/WorkspaceRestorer+StashGuard.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"

namespace Workspace {

void WorkspaceRestorer::beginStashOperation() {
    if (isRestoring()) {
        throw WorkspaceStashError(WorkspaceStashError::Case::operationInProgress);
    }
    Concurrency::checkCancellation();
    // No suspension between the check and the hold.
    setIsRestoring(true);
    setCurrentRestore(std::nullopt);
    Foundation::NotificationCenter::defaultCenter().post(std::string(willBeginNotification), this);
}

} // namespace Workspace
