#pragma once

#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <cstdint>
#include <string>

namespace Workspace {

// Where a live desktop is: its display, its position among that display's desktops of its kind, its Space key
// and whether it is a full-screen Space.
struct WorkspaceDesktopLocation {
    WorkspaceDisplaySnapshot display;
    std::int64_t index = 0;
    std::string spaceUUID;
    bool isFullScreen = false;

    friend bool operator==(const WorkspaceDesktopLocation&, const WorkspaceDesktopLocation&) = default;
};

} // namespace Workspace
