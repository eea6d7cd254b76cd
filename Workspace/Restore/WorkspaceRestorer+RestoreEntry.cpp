#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"

#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>

namespace Workspace {

using RestoreLogText::text;

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::restore(Foundation::UUID profileID,
                                                                     WorkspaceRestorePolicy policy) {
    std::optional<WorkspaceProfile> profile;
    if (auto owner = store()) {
        const auto& profiles = owner->profiles();
        auto found = std::find_if(profiles.begin(), profiles.end(),
                                  [&](const WorkspaceProfile& candidate) { return candidate.id == profileID; });
        if (found != profiles.end()) {
            profile = *found;
        }
    }
    auto running = restore(profileID, std::move(profile), policy);
    co_return co_await std::move(running);
}

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::restore(Foundation::UUID profileID,
                                                                     std::optional<WorkspaceProfile> profile,
                                                                     WorkspaceRestorePolicy policy) {
    if (isRestoring()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::RestoreInProgress{});
    }
    if (!profile) {
        WorkspaceRestoreError error = store() ? WorkspaceRestoreError(WorkspaceRestoreError::ProfileNotFound{profileID})
                                              : WorkspaceRestoreError(WorkspaceRestoreError::StoreUnavailable{});
        CoreSupport::Logger::warning("Workspace restore rejected", "profileID:", text(profileID), "reason:",
                                     error.description());
        auto reporting = provider()->restoreDidFinish(WorkspaceRestoreOutcome::failure(error), {});
        co_await std::move(reporting);
        throw error;
    }
    (void)policy;
    throw WorkspaceRestoreError(WorkspaceRestoreError::StoreUnavailable{});
}

void WorkspaceRestorer::finishRestore(const WorkspaceRestoreActivity&, const WorkspaceProfile&,
                                      WorkspaceRestoreProgress&) {
    notifyRestoreDidFinish();
}

} // namespace Workspace
