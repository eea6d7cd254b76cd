#include "Workspace/Manage/ProfilesManageLauncher.hpp"

#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/Manage/WorkspaceProfilesSidebarActions.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "WindowTools/Windows/NSWindow+BringToFront.hpp"

#include <algorithm>

namespace Workspace {

namespace {

constexpr NSWindowStyleMask manageStyleMask = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                              NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable |
                                              NSWindowStyleMaskFullSizeContentView;
constexpr NSWindowCollectionBehavior manageCollectionBehavior =
    NSWindowCollectionBehaviorMoveToActiveSpace | NSWindowCollectionBehaviorManaged;

std::optional<AnyWorkspaceProfilesPreferenceView> environmentPreferences() {
    auto provider = WorkspaceEnvironment::provider();
    auto pages = provider ? provider->profilesPreferences() : nullptr;
    if (!pages) {
        return std::nullopt;
    }
    return AnyWorkspaceProfilesPreferenceView(std::move(pages));
}

std::optional<std::type_index> providerTypeOf(const std::optional<AnyWorkspaceProfilesPreferenceView>& preferences) {
    if (!preferences) {
        return std::nullopt;
    }
    return preferences->providerType;
}

std::shared_ptr<WorkspaceProfilesPanel> makePanel(const std::shared_ptr<NSHostingController>& controller,
                                                  const std::shared_ptr<WorkspaceProfilesViewModel>& model) {
    auto panel = std::make_shared<WorkspaceProfilesPanel>(CGRectZero, manageStyleMask, NSBackingStoreBuffered, false);
    panel->setTitle(WorkspaceResourceBundle::localizedString("Manage Workspaces"));
    panel->setTitleVisibility(NSWindowTitleVisibility::visible);
    panel->setTitlebarAppearsTransparent(true);
    panel->setTitlebarSeparatorStyle(NSTitlebarSeparatorStyle::none);
    panel->setIdentifier(ProfilesManageLauncher::panelIdentifier);
    // The split view's toolbar: the pages lay its items and their titles out under the title bar, and sheets hang
    // below it.
    panel->setToolbar(NSToolbar::make(ProfilesManageLauncher::panelIdentifier));
    NSWindowSetContentViewController(*panel, controller);
    panel->setViewModel(model);
    model->setPresentingWindow(panel);
    panel->setReleasedWhenClosed(false);
    panel->setFloatingPanel(true);
    panel->setLevel(NSFloatingWindowLevel);
    panel->setHidesOnDeactivate(false);
    panel->setCollectionBehavior(manageCollectionBehavior);
    panel->setContentSize(CGSizeMake(800, 732));
    return panel;
}

} // namespace

const std::shared_ptr<ProfilesManageLauncher>& ProfilesManageLauncher::shared() {
    static const auto launcher = std::make_shared<ProfilesManageLauncher>();
    return launcher;
}

void ProfilesManageLauncher::showProfile(const std::shared_ptr<WorkspaceStore>& store,
                                         std::optional<Foundation::UUID> profileID) {
    show(store, environmentPreferences(), ProfilesManageDestination::profile(profileID));
}

void ProfilesManageLauncher::showStash(const std::shared_ptr<WorkspaceStore>& store) {
    show(store, environmentPreferences(), ProfilesManageDestination::stash());
}

void ProfilesManageLauncher::showProfileWithPreferences(const std::shared_ptr<WorkspaceStore>& store,
                                                        std::optional<Foundation::UUID> profileID,
                                                        std::shared_ptr<const WorkspaceProfilesPreferenceView> provider) {
    std::optional<AnyWorkspaceProfilesPreferenceView> preferences;
    if (provider) {
        preferences.emplace(std::move(provider));
    }
    show(store, std::move(preferences), ProfilesManageDestination::profile(profileID));
}

void ProfilesManageLauncher::showPreferencePage(const std::shared_ptr<WorkspaceStore>& store, std::optional<Page> page,
                                                std::shared_ptr<const WorkspaceProfilesPreferenceView> provider) {
    std::optional<AnyWorkspaceProfilesPreferenceView> preferences;
    if (provider) {
        preferences.emplace(std::move(provider));
    }
    show(store, std::move(preferences), ProfilesManageDestination::preference(std::move(page)));
}

std::shared_ptr<WorkspaceProfilesPanel> ProfilesManageLauncher::openPanel() const {
    auto panel = window_.lock();
    if (!panel || panel->isClosed() || !viewModel_.lock()) {
        return nullptr;
    }
    return panel;
}

void ProfilesManageLauncher::show(const std::shared_ptr<WorkspaceStore>& store,
                                  std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                                  ProfilesManageDestination destination) {
    if (!store) {
        return;
    }
    auto panel = openPanel();
    auto model = viewModel_.lock();
    if (!panel || !model) {
        openWindow(store, std::move(preferences), std::move(destination));
        return;
    }
    panel->deminiaturize();
    WindowTools::bringToFront(*panel);
    if (model->store() == store && preferencesType_ == providerTypeOf(preferences)) {
        applyDestination(model, preferences, std::move(destination));
        return;
    }
    // Replacing: the old window settles its edits first; a cancel keeps it.
    std::weak_ptr<ProfilesManageLauncher> weakSelf = weak_from_this();
    std::weak_ptr<WorkspaceProfilesPanel> weakPanel = panel;
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [weakSelf, weakPanel, model, store, preferences = std::move(preferences),
                        destination = std::move(destination)]() -> Concurrency::Task<void> {
                           // Named, not a temporary in the co_await expression (see requestSelectPreference).
                           std::function<void()> replace = [&] {
                               auto self = weakSelf.lock();
                               if (!self) {
                                   return;
                               }
                               auto old = weakPanel.lock();
                               // Another replacement ran first: this request goes to the window there is now.
                               if (!old || self->openPanel() != old) {
                                   self->show(store, preferences, destination);
                                   return;
                               }
                               old->closeDiscardingContent();
                               self->openWindow(store, preferences, destination);
                           };
                           co_await model->resolveUnsavedChanges(std::move(replace));
                       });
}

void ProfilesManageLauncher::applyDestination(const std::shared_ptr<WorkspaceProfilesViewModel>& model,
                                              const std::optional<AnyWorkspaceProfilesPreferenceView>& preferences,
                                              ProfilesManageDestination destination) {
    std::optional<Page> defaultPage;
    if (preferences) {
        defaultPage = preferences->defaultPage;
    }
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [model, defaultPage, destination = std::move(destination)]() -> Concurrency::Task<void> {
                           switch (destination.kind) {
                           case ProfilesManageDestination::Kind::profile: {
                               auto profileID = destination.profileID ? destination.profileID
                                                                      : model->selectedProfileID();
                               co_await model->requestSelectProfile(profileID);
                               break;
                           }
                           case ProfilesManageDestination::Kind::preference: {
                               auto page = destination.page;
                               if (!page) {
                                   page = model->lastSelectedPreferenceID();
                               }
                               if (!page) {
                                   page = defaultPage;
                               }
                               co_await model->requestSelectPreference(page);
                               break;
                           }
                           case ProfilesManageDestination::Kind::stash:
                               co_await model->requestSelectStash();
                               break;
                           }
                       });
}

void ProfilesManageLauncher::openWindow(const std::shared_ptr<WorkspaceStore>& store,
                                        std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                                        ProfilesManageDestination destination) {
    std::optional<Foundation::UUID> initialProfile;
    if (destination.kind == ProfilesManageDestination::Kind::profile) {
        initialProfile = destination.profileID;
    }
    auto model = WorkspaceProfilesViewModel::make(store, initialProfile);
    switch (destination.kind) {
    case ProfilesManageDestination::Kind::preference: {
        auto page = destination.page;
        if (!page && preferences) {
            page = preferences->defaultPage;
        }
        model->selectPreference(page);
        break;
    }
    case ProfilesManageDestination::Kind::stash:
        model->selectStash();
        break;
    case ProfilesManageDestination::Kind::profile:
        break;
    }
    auto type = providerTypeOf(preferences);
    auto* root = new WorkspaceProfilesManageView(model, std::move(preferences));
    auto controller = std::make_shared<NSHostingController>(root);
    auto panel = makePanel(controller, model);
    root->applyTitleVisibility();
    panel->retainWhileOpen();
    panel->center();
    WindowTools::bringToFront(*panel);
    viewModel_ = model;
    window_ = panel;
    preferencesType_ = type;
}

void ProfilesManageLauncher::deleteProfile(const std::shared_ptr<WorkspaceStore>& store,
                                           const Foundation::UUID& profileID) {
    if (!store) {
        return;
    }
    auto panel = openPanel();
    auto model = viewModel_.lock();
    if (panel && model && model->store() == store) {
        panel->deminiaturize();
        WindowTools::bringToFront(*panel);
        requestDeleteOrBeep(*model, profileID);
        return;
    }
    const auto& profiles = store->profiles();
    auto found = std::find_if(profiles.begin(), profiles.end(),
                              [&](const WorkspaceProfile& profile) { return profile.id == profileID; });
    if (found == profiles.end()) {
        return;
    }
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [store, profile = *found]() -> Concurrency::Task<void> {
                           if (co_await confirmDeleteWorkspace(profile)) {
                               store->deleteProfile(profile.id);
                           }
                       });
}

void ProfilesManageLauncher::deleteProfileWithSharedLauncher(const std::shared_ptr<WorkspaceStore>& store,
                                                             const Foundation::UUID& profileID) {
    shared()->deleteProfile(store, profileID);
}

Concurrency::Task<bool> ProfilesManageLauncher::performAfterResolvingUnsavedChanges(std::function<void()> action) {
    co_await Concurrency::MainActor::hop();
    if (auto model = openPanel() ? viewModel_.lock() : nullptr) {
        co_return co_await model->resolveUnsavedChanges(std::move(action));
    }
    if (Concurrency::isCancelled()) {
        co_return false;
    }
    action();
    co_return true;
}

} // namespace Workspace
