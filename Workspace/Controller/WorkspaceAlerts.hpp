#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <string>
#include <vector>

namespace Workspace {

// The workspace engine's alerts: other parts call these rather than building alerts of their own. Main thread.

// A modal alert with the message, already localised, and one "OK" button. Shown without waiting for the answer,
// so a caller that only informs the user is never held up by it.
void showWorkspaceAlert(const std::string& message);

// "Offline Display Detected": whether the desktops of the named disconnected displays may move onto the main
// display. True only for "Merge to Main Display"; "Cancel" (Escape) gives false.
Concurrency::Task<bool> confirmMergeOfflineDisplays(std::vector<std::string> displayNames);

} // namespace Workspace
