#include "Workspace/Manage/ManageViewsRegistration.hpp"

#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

void registerManageViews() {
    WorkspaceUIHooks::setManageLauncherHooks(
        {[](std::optional<Foundation::UUID> profileID) {
             ProfilesManageLauncher::shared()->showProfile(WorkspaceStore::shared(), profileID);
         },
         [](std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID) {
             ProfilesManageLauncher::shared()->deleteProfile(store, profileID);
         },
         [](std::shared_ptr<WorkspaceStore> store) { ProfilesManageLauncher::shared()->showStash(store); }});
    WorkspaceCUController::setRevealProfile([](std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID) {
        ProfilesManageLauncher::shared()->showProfile(store, profileID);
    });
}

} // namespace Workspace
