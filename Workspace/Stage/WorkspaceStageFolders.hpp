#pragma once

#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// One desktop of a profile as the rail shows it: a folder tile.
struct WorkspaceStageFolder {
    Foundation::UUID id;
    WorkspaceDisplaySnapshot display;
    // 0-based among the display's regular desktops; 0 for a full-screen desktop.
    std::int64_t desktopIndex = 0;
    std::optional<WorkspaceBinding> binding;
    bool isFullScreen = false;

    friend bool operator==(const WorkspaceStageFolder&, const WorkspaceStageFolder&) = default;
};

// The folders of a profile's desktops, display after display. In full mode every regular desktop has one, empty or
// not; otherwise (and always for full-screen desktops) only desktops whose layout has windows. The profile cards
// and the stash card both list their desktops this way.
std::vector<WorkspaceStageFolder> stageFolders(const WorkspaceProfile& profile);

// The tooltip's second line: "Full Screen", or "Desktop N" counted from 1.
std::string stageFolderDesktopLabel(const WorkspaceStageFolder& folder);

// The windows a folder tile shows icons for, at most four: all of them when there are four or fewer; otherwise the
// first window of each application in order of appearance, topped up from the largest applications (ties keep the
// order of first appearance) with their further windows in recorded order.
std::vector<AXWindowSnapshot> stageFolderIconWindows(const std::vector<AXWindowSnapshot>& windows);

// The sizes of a folder tile's icons, snapped to whole device pixels.
struct WorkspaceStageFolderIconLayout {
    double innerSide = 0;
    double iconSide = 0;
    // Indices into the icon windows, one list per row.
    std::vector<std::vector<std::size_t>> rows;
};

WorkspaceStageFolderIconLayout stageFolderIconLayout(std::size_t iconCount, double folderSize, double folderPadding,
                                                     double iconSpacing, double displayScale);

} // namespace Workspace
