#pragma once

#include "Workspace/Manage/WorkspaceProfilesSidebarActionHandling.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <memory>

namespace Workspace {

class WorkspaceProfilesViewModel;

// The window's answer to the sidebar's commands, over its view model (held weakly: a command that comes after the
// window is gone does nothing). Creating a workspace opens the create panel, which the model itself cannot reach.
// Main thread.
class WorkspaceProfilesSidebarActions final : public WorkspaceProfilesSidebarActionHandling {
public:
    explicit WorkspaceProfilesSidebarActions(std::weak_ptr<WorkspaceProfilesViewModel> model);

    Concurrency::Task<void> selectStash() override;
    void resumeStash() override;
    void saveStashAsWorkspace() override;
    void clearStash() override;
    void createWorkspace() override;
    void deleteWorkspace(const WorkspaceProfile& profile) override;

    // The bodies of the two stash commands that wait for the user.
    static Concurrency::Task<void> saveStashAsWorkspace(std::weak_ptr<WorkspaceProfilesViewModel> weak);
    static Concurrency::Task<void> clearStash(std::weak_ptr<WorkspaceProfilesViewModel> weak);

private:
    std::weak_ptr<WorkspaceProfilesViewModel> model_;
};

// Asks the window to confirm deleting the profile. While it asks something else the request is refused: that is
// said with a beep and in the log, never passed over in silence. True when the request was taken.
bool requestDeleteOrBeep(WorkspaceProfilesViewModel& model, const Foundation::UUID& profileID);

} // namespace Workspace
