#pragma once

#include <string>

namespace Workspace {

// The workspace engine's alerts: other parts call these rather than building alerts of their own. Main thread.

// A modal alert with the message, already localised, and one "OK" button. Shown without waiting for the answer,
// so a caller that only informs the user is never held up by it.
void showWorkspaceAlert(const std::string& message);

} // namespace Workspace
