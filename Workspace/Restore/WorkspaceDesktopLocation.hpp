#pragma once

#include "WindowTools/Support/Hasher.hpp"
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

template <> struct std::hash<Workspace::WorkspaceDesktopLocation> {
    std::size_t operator()(const Workspace::WorkspaceDesktopLocation& location) const noexcept {
        WindowTools::Hasher hasher;
        hasher.combine(location.display);
        hasher.combine(location.index);
        hasher.combine(location.spaceUUID);
        hasher.combine(location.isFullScreen);
        return hasher.finalize();
    }
};
