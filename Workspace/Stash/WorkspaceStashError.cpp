/*
 * Turns a failure case into localized text and passes it to the base error at construction. The
 * wording is therefore fixed when the error is made, while the case is kept beside it for
 * comparing.
 */
#include "Workspace/Stash/WorkspaceStashError.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace Workspace {

namespace {

std::string stashErrorText(WorkspaceStashError::Case value) {
    using Case = WorkspaceStashError::Case;
    using WorkspaceResourceBundle::localizedString;
    switch (value) {
    case Case::storeUnavailable:
        return localizedString("Workspace data is unavailable.");
    case Case::operationInProgress:
        return localizedString("Another workspace operation is already in progress. Wait for it to finish.");
    case Case::permissionDenied:
        // The same permission as a restore's, in the same words.
        return WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).what();
    case Case::noRecordableWindows:
        return localizedString("No windows to stash.");
    case Case::captureFailed:
        return localizedString("Could not capture the current desktops. Try again.");
    case Case::noStashedWorkspace:
        return localizedString("No stashed workspace.");
    case Case::noOnlineDisplay:
        return localizedString("No connected display is available.");
    case Case::cancelled:
        return localizedString("Operation cancelled.");
    }
    // Reached only for a value outside the enum. The switch has no default label, so compilers
    // that warn about unhandled enumerators can point out a newly added case.
    return {};
}

} // namespace

// The base is initialised before value_, so the text must be built from the parameter and not from
// the member.
WorkspaceStashError::WorkspaceStashError(Case value) : Foundation::Error(stashErrorText(value)), value_(value) {}

} // namespace Workspace
