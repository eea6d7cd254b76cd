#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

RestoreFailureKind classifyRestoreFailure(const std::exception_ptr& failure) {
    if (RestoreLogText::isCancellation(failure)) {
        return RestoreFailureKind::cancelled;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const WorkspaceRestoreError& error) {
        return error.as<WorkspaceRestoreError::RestoreInProgress>() ? RestoreFailureKind::inProgress
                                                                    : RestoreFailureKind::other;
    } catch (...) {
        return RestoreFailureKind::other;
    }
}

Concurrency::Task<void> restoreProfileForUserRequest(std::shared_ptr<WorkspaceStore> store,
                                                     Foundation::UUID profileID, const char* context) {
    std::exception_ptr failure;
    try {
        auto restoring = store->restorer()->restore(profileID, WorkspaceRestorePolicy::completeWorkspace);
        (void)co_await std::move(restoring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && classifyRestoreFailure(failure) == RestoreFailureKind::other) {
        CoreSupport::Logger::error(context, RestoreLogText::errorText(failure));
    }
}

} // namespace Workspace
