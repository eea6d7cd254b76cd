#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"

#include "Workspace/Controller/WorkspaceUIHooks.hpp"

namespace Deskloom {

// WIRING POINT: the Manage Workspaces window's launcher and the application's settings container are not in this
// tree yet. Until they are, both calls open the window through the hooks it registers with the workspace engine,
// without the application's pages; once they land, these two functions call the launcher with `preferencePages`.
void DeskloomManageWindowLauncher::showProfile(
    const std::shared_ptr<Workspace::WorkspaceStore>& store, std::optional<Foundation::UUID> profileID,
    const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages) {
    (void)store;
    (void)preferencePages;
    Workspace::WorkspaceUIHooks::showProfile(profileID);
}

void DeskloomManageWindowLauncher::showPreferences(
    const std::shared_ptr<Workspace::WorkspaceStore>& store,
    const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages, bool stagePage) {
    (void)store;
    (void)preferencePages;
    (void)stagePage;
    Workspace::WorkspaceUIHooks::showProfile(std::nullopt);
}

} // namespace Deskloom
