#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"

#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"

namespace Deskloom {

// The host's window: its settings pages join the launcher's own. Without pages or a store the window still opens
// through the hooks it registers with the engine.
void DeskloomManageWindowLauncher::showProfile(
    const std::shared_ptr<Workspace::WorkspaceStore>& store, std::optional<Foundation::UUID> profileID,
    const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages) {
    if (!store || !preferencePages) {
        Workspace::WorkspaceUIHooks::showProfile(profileID);
        return;
    }
    Workspace::ProfilesManageLauncher::shared()->showProfileWithPreferences(store, profileID, preferencePages);
}

void DeskloomManageWindowLauncher::showPreferences(
    const std::shared_ptr<Workspace::WorkspaceStore>& store,
    const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& preferencePages, bool stagePage) {
    if (!store || !preferencePages) {
        Workspace::WorkspaceUIHooks::showProfile(std::nullopt);
        return;
    }
    std::optional<Workspace::WorkspaceProfilesPreferenceView::Page> page;
    if (stagePage) {
        page = DeskloomWorkspacePreferences::name(DeskloomWorkspacePreferences::Page::stage);
    }
    Workspace::ProfilesManageLauncher::shared()->showPreferencePage(store, page, preferencePages);
}

} // namespace Deskloom
