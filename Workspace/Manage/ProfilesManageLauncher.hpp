#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"
#include "Workspace/Manage/ProfilesManageDestination.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

namespace Workspace {

class WorkspaceProfilesPanel;
class WorkspaceProfilesViewModel;
class WorkspaceStore;

// The one way to the Manage Workspaces window: every caller that shows a profile, the stash or a host page there,
// or deletes a profile with the window's prompt, goes through the shared launcher. There is at most one window:
// an open one is reused for the same store and the same host pages, and replaced otherwise (after the
// unsaved-changes question). The launcher holds nothing strongly. Every entry point returns at once; what waits
// for the user runs in a main-actor task. Main thread.
class ProfilesManageLauncher : public std::enable_shared_from_this<ProfilesManageLauncher> {
public:
    using Page = WorkspaceProfilesPreferenceView::Page;

    static constexpr const char* panelIdentifier = "Vantrel Workspace Profiles";

    static const std::shared_ptr<ProfilesManageLauncher>& shared();

    // With the host pages of the environment's provider, when it has any.
    void showProfile(const std::shared_ptr<WorkspaceStore>& store,
                     std::optional<Foundation::UUID> profileID = std::nullopt);
    void showStash(const std::shared_ptr<WorkspaceStore>& store);
    // For the host, with its own pages.
    void showProfileWithPreferences(const std::shared_ptr<WorkspaceStore>& store,
                                    std::optional<Foundation::UUID> profileID,
                                    std::shared_ptr<const WorkspaceProfilesPreferenceView> provider);
    void showPreferencePage(const std::shared_ptr<WorkspaceStore>& store, std::optional<Page> page,
                            std::shared_ptr<const WorkspaceProfilesPreferenceView> provider);
    void show(const std::shared_ptr<WorkspaceStore>& store,
              std::optional<AnyWorkspaceProfilesPreferenceView> preferences, ProfilesManageDestination destination);

    // With the window open on the same store, brings it forward and lets it ask; otherwise asks in a modal alert.
    void deleteProfile(const std::shared_ptr<WorkspaceStore>& store, const Foundation::UUID& profileID);
    static void deleteProfileWithSharedLauncher(const std::shared_ptr<WorkspaceStore>& store,
                                                const Foundation::UUID& profileID);

    // Runs `action` once the open window has settled its unsaved edits (at once without a window); false when the
    // user cancelled, or the task was, and `action` did not run.
    Concurrency::Task<bool> performAfterResolvingUnsavedChanges(std::function<void()> action);

    std::shared_ptr<WorkspaceProfilesPanel> window() const { return window_.lock(); }
    std::shared_ptr<WorkspaceProfilesViewModel> viewModel() const { return viewModel_.lock(); }
    // The host pages' provider type of the open window; none without host pages.
    const std::optional<std::type_index>& preferencesType() const { return preferencesType_; }

private:
    // The open panel with its model; null when either is gone or the panel was closed.
    std::shared_ptr<WorkspaceProfilesPanel> openPanel() const;
    void openWindow(const std::shared_ptr<WorkspaceStore>& store,
                    std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                    ProfilesManageDestination destination);
    static void applyDestination(const std::shared_ptr<WorkspaceProfilesViewModel>& model,
                                 const std::optional<AnyWorkspaceProfilesPreferenceView>& preferences,
                                 ProfilesManageDestination destination);

    std::weak_ptr<WorkspaceProfilesPanel> window_;
    std::weak_ptr<WorkspaceProfilesViewModel> viewModel_;
    std::optional<std::type_index> preferencesType_;
};

} // namespace Workspace
