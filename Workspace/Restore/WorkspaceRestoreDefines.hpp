#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"

#include <string>
#include <vector>

// The restore's questions to the system that are not about one window: whether a restore may start, the
// Automation permission with its alert, the desktops shown now, a display's desktops or full-screen Spaces, and the
// companion's logical frames for freshly read windows. Nothing is kept between calls; every call reads the system
// anew. Main thread; the asynchronous ones come back to it.
//
// The display count (`desktopSpaceCount`) is in WorkspaceRestoreSpaceResolver.hpp, the connected displays
// (`WorkspaceDisplaySnapshot::currentDisplays`) in WorkspaceDisplaySnapshot.hpp.
namespace Workspace {

// The Space key of the ordinary desktop each screen shows, in screen order. A screen that shows a full-screen
// application, or whose current Space cannot be read, adds nothing.
std::vector<std::string> currentDesktopSpaceUUIDs();
// The Space key of whatever each screen shows (full-screen Spaces too), in screen order; unreadable screens add
// nothing.
std::vector<std::string> currentSpaceUUIDs();

// The display's ordinary desktops (Space keys, in the window server's order), through the timed window-server read.
// Throws the read's own error (time-out, cancellation, a failed read), `WorkspaceRestoreError::TargetScreenNotFound`
// when no connected screen has the identifier, and `DisplaySpacesUnavailable` when the read has no entry for it.
// A display without such Spaces gives an empty list.
Concurrency::Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier);
// The same for the display's full-screen Spaces.
Concurrency::Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier);

// The windows, same length and order, each with the companion's logical frame on its desktop and the filled-screen
// flag worked out against the companion's filled-screen size of its display.
std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows);

// Whether this program may send Apple events to System Events. Opens System Events (without activating it) when it
// is not running and asks the system, which may put its consent prompt in front of the user. On any failure other
// than cancellation it shows the permission alert, which can open the Automation settings. True only when granted;
// never throws; a cancelled call answers false and shows nothing.
Concurrency::Task<bool> ensureAutomationPermission();

// Whether a restore may start, checked in this order: Accessibility (`WorkspaceDesktopManager::CreationError`
// accessibilityPermissionMissing), Automation (`WorkspaceRestoreError` automationPermissionMissing, or the
// cancellation error when cancelled meanwhile), separate Spaces per display (separateSpacesDisabled), Mission
// Control closed (missionControlAlreadyActive). Throws the first that fails.
Concurrency::Task<void> validateRestorePreconditions();

} // namespace Workspace
