#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <memory>
#include <optional>

namespace Workspace {
class WorkspaceStore;
class WorkspaceProfilesPreferenceView;
} // namespace Workspace

namespace Deskloom {

// Where the application opens the Manage Workspaces window with its own settings pages.
struct DeskloomManageWindowLauncher {
    // The window on a profile; none: on its profile list with nothing chosen.
    static void showProfile(const std::shared_ptr<Workspace::WorkspaceStore>& store,
                            std::optional<Foundation::UUID> profileID,
                            const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages);
    // The window on its settings pages; `stagePage`: on the stage page, else the page the window chooses.
    static void showPreferences(const std::shared_ptr<Workspace::WorkspaceStore>& store,
                                const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages,
                                bool stagePage);
};

} // namespace Deskloom
