/*
 * Turns a display auto-restore conflict into an exception whose message comes from
 * WorkspaceRestoreError.
 */
#include "Workspace/Store/WorkspaceStoreError.hpp"

#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace Workspace {

namespace {

std::string describe(const WorkspaceStoreError::DisplayAutoRestoreConflict& conflict) {
    WorkspaceRestoreError same(WorkspaceRestoreError::DisplayAutoRestoreConflict{
        conflict.displayIdentifier, conflict.profileName, conflict.displayName});
    return same.what();
}

} // namespace

// The base is initialised before conflict_, so describe reads the strings before they are moved
// away.
WorkspaceStoreError::WorkspaceStoreError(DisplayAutoRestoreConflict conflict)
    : Foundation::Error(describe(conflict)), conflict_(std::move(conflict)) {}

} // namespace Workspace
