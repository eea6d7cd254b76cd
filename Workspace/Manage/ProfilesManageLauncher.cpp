#include "Workspace/Manage/ProfilesManageLauncher.hpp"

namespace Workspace {

const std::shared_ptr<ProfilesManageLauncher>& ProfilesManageLauncher::shared() {
    static const auto launcher = std::make_shared<ProfilesManageLauncher>();
    return launcher;
}

void ProfilesManageLauncher::showProfile(const std::shared_ptr<WorkspaceStore>&, std::optional<Foundation::UUID>) {}
void ProfilesManageLauncher::showStash(const std::shared_ptr<WorkspaceStore>&) {}
void ProfilesManageLauncher::showProfileWithPreferences(const std::shared_ptr<WorkspaceStore>&,
                                                        std::optional<Foundation::UUID>,
                                                        std::shared_ptr<const WorkspaceProfilesPreferenceView>) {}
void ProfilesManageLauncher::showPreferencePage(const std::shared_ptr<WorkspaceStore>&, std::optional<Page>,
                                                std::shared_ptr<const WorkspaceProfilesPreferenceView>) {}
void ProfilesManageLauncher::show(const std::shared_ptr<WorkspaceStore>&,
                                  std::optional<AnyWorkspaceProfilesPreferenceView>, ProfilesManageDestination) {}
void ProfilesManageLauncher::deleteProfile(const std::shared_ptr<WorkspaceStore>&, const Foundation::UUID&) {}
void ProfilesManageLauncher::deleteProfileWithSharedLauncher(const std::shared_ptr<WorkspaceStore>& store,
                                                             const Foundation::UUID& profileID) {
    shared()->deleteProfile(store, profileID);
}
Concurrency::Task<bool> ProfilesManageLauncher::performAfterResolvingUnsavedChanges(std::function<void()> action) {
    action();
    co_return true;
}

} // namespace Workspace
