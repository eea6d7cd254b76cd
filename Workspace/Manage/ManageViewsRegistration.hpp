#pragma once

namespace Workspace {

// Registers the Manage Workspaces window where others reach it, once at start-up: the workspace controller's
// hooks (manage, delete, show the stash) and the create panel's reveal of a saved profile.
void registerManageViews();

} // namespace Workspace
