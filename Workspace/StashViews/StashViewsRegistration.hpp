#pragma once

namespace Workspace {

// Registers the stash panels where others reach them, once at start-up: the stasher's return-note presenter, the
// workspace controller's hooks for the confirmation panel and the note editor, and the confirmation form's "Save
// as Workspace" (the controller's command).
void registerStashViews();

} // namespace Workspace
