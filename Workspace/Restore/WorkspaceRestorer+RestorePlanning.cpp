#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>

namespace Workspace {

using RestoreLogText::text;

Concurrency::Task<void> WorkspaceRestorer::validateRestoreTopology(std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    const auto& displayIdentifier = display->target.display.displayIdentifier;
    auto reading = runtime_->readRestoreDesktopTopology(displayIdentifier);
    auto actual = co_await std::move(reading);
    Concurrency::checkCancellation();
    if (actual == display->expectedSpaceUUIDs) {
        co_return;
    }
    CoreSupport::Logger::warning("Workspace restore topology changed", "restoreID:", text(currentRestoreID()),
                                 "display:", displayIdentifier, "expectedSpaceUUIDs:",
                                 text(display->expectedSpaceUUIDs), "actualSpaceUUIDs:", text(actual));
    throw WorkspaceRestoreError(WorkspaceRestoreError::DesktopTopologyChanged{displayIdentifier, ""});
}

void WorkspaceRestorer::blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception& error) {
    blockRestoreDisplay(display, std::make_exception_ptr(WorkspaceRestoreError::normalized(error)));
}

void WorkspaceRestorer::blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception_ptr& error) {
    const auto& snapshot = display.target.display;
    auto normalized = WorkspaceRestoreError::normalized(error, std::nullopt, std::nullopt, snapshot);
    const auto& activity = currentRestore();
    std::optional<WorkspaceRestoreProgress::Phase> phase;
    if (activity) {
        phase = activity->progress->phase();
    }
    CoreSupport::Logger::warning("Workspace restore display blocked", "restoreID:", text(currentRestoreID()),
                                 "display:", snapshot.displayIdentifier, "displayName:", snapshot.displayName(),
                                 "phase:", text(phase), "expectedSpaceUUIDs:", text(display.expectedSpaceUUIDs),
                                 "error:", normalized.description());
    display.isBlocked = true;

    // An absent or unreadable display is not a failure of the restore.
    bool displayAbsent = normalized.as<WorkspaceRestoreError::DisplaySpacesUnavailable>() ||
                         normalized.as<WorkspaceRestoreError::MissingTargetDisplay>() ||
                         normalized.as<WorkspaceRestoreError::TargetScreenNotFound>();
    WorkspaceRestoreIssue issue(
        displayAbsent ? WorkspaceRestoreIssueSeverity::success : WorkspaceRestoreIssueSeverity::error,
        normalized.issueCode(),
        displayAbsent ? WorkspaceRestoreIssueOutcome::failed : WorkspaceRestoreIssueOutcome::blocked, std::nullopt,
        std::nullopt, std::nullopt, snapshot.displayIdentifier,
        snapshot.displayName(),
        normalized.description());
    for (const auto& desktop : display.desktops) {
        auto& issues = desktop->bindingResult.issues;
        if (std::find(issues.begin(), issues.end(), issue) == issues.end()) {
            issues.push_back(issue);
        }
    }
}

} // namespace Workspace
