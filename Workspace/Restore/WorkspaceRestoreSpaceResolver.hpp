#pragma once

#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolutionSource.hpp"
#include "Workspace/Restore/WorkspaceDesktopLocation.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Between saved desktops (a display and a position) and the window server's live desktops. Every call reads the
// screens and the desktops afresh. Main thread.
namespace Workspace {

// The live screen and desktop that stand where a saved desktop was.
struct WorkspaceRestoreSpaceResolution {
    std::shared_ptr<NSScreen> screen;
    std::optional<WindowTools::DisplaySpace> space;
    // The live screen as it is now, not the saved snapshot.
    WorkspaceDisplaySnapshot targetDisplay;
    std::string targetSpaceUUID;
    WorkspaceRestoreSpaceResolutionSource source = WorkspaceRestoreSpaceResolutionSource::profileIndex;
};

// Where the live Space with this key is: its screen, its position among the display's Spaces of its kind (desktops
// or full-screen Spaces) and its kind. Nothing for an empty key, an unreadable window server, a Space of another
// kind, or a display without a connected screen.
std::optional<WorkspaceDesktopLocation> locateDesktop(const std::string& spaceUUID);
// The same for several keys, all against one reading of the screens and Spaces: one answer per key, in order.
std::vector<std::optional<WorkspaceDesktopLocation>> locateDesktops(const std::vector<std::string>& spaceUUIDs);

// The connected screen whose display identifier this is (the first, when two report one); null when none is.
std::shared_ptr<NSScreen> screenWithDisplayIdentifier(const std::string& displayIdentifier);

// The display's regular desktops (not full-screen Spaces) as the window server lists them now, read afresh; nothing
// when the read has no entry for the display (or cannot be made).
std::optional<std::vector<WindowTools::DisplaySpace>> liveDesktops(const std::string& displayIdentifier);

// The number of regular desktops (not full-screen Spaces) the display with this identifier has now; 0 when no
// display has it or the desktops cannot be read.
int desktopSpaceCount(const std::string& displayIdentifier);

// The live screen and regular desktop at `index` (from 0, full-screen Spaces not counted) of the saved display.
// Throws `WorkspaceRestoreError`: targetScreenNotFound (empty identifier, or no connected screen has it),
// displaySpacesUnavailable (the display's desktops cannot be read), targetSpaceIndexNotFound (no regular desktop
// at the index).
WorkspaceRestoreSpaceResolution resolveDesktopSpace(const WorkspaceDisplaySnapshot& display, std::int64_t index);

} // namespace Workspace
