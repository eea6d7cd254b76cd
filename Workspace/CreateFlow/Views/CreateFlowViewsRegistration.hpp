#pragma once

namespace Workspace {

// Registers the create flow's views where others reach them, once at start-up: the create panel with the workspace
// controller's hooks, and the add-layouts sheet as the profile editor's sheet.
void registerCreateFlowViews();

} // namespace Workspace
