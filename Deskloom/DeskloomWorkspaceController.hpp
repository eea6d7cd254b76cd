#pragma once

#include "Deskloom/DeskloomContinuityController.hpp"
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Notifications/Notification.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Workspace {
class WorkspaceStore;
class WorkspacePreviewWindowController;
class WorkspaceProfilesPreferenceView;
} // namespace Workspace

namespace Deskloom {

// Wires the workspace engine to the application: builds the host environment and installs it as the engine's
// provider while it is built, starts and stops the engine's host-facing services (the store's workspace controller
// and the stage rail), follows the preferences, shows the toast of desktops moved back by continuity, and runs the
// restores the menu bar asks for as tasks it can cancel. One for the process. Main thread only.
class DeskloomWorkspaceController : public std::enable_shared_from_this<DeskloomWorkspaceController> {
public:
    using PrepareInteraction = std::function<bool()>;
    using ToastPresenter = DeskloomWorkspaceEnvironmentProvider::ToastPresenter;

    // Opens the Manage Workspaces window on its settings pages (the stage page).
    using SettingsPageOpener = std::function<void(const std::shared_ptr<Workspace::WorkspaceStore>& store)>;

    // What the controller is built over; an empty member takes the application's standard one.
    struct Parts {
        std::shared_ptr<DeskloomContinuityController> spaceContinuityController;
        std::shared_ptr<VantrelIPC::VantrelClient> client;
        std::shared_ptr<Workspace::WorkspaceStore> store;
        std::shared_ptr<Workspace::WorkspacePreviewWindowController> stageRail;
        // Toasts of the engine (2.5 s) and of continuity (3 s); none: logged only.
        ToastPresenter engineToastPresenter;
        ToastPresenter continuityToastPresenter;
        SettingsPageOpener settingsPageOpener;
    };

    static constexpr double restoreSucceededToastDuration = 3.0;

    static std::shared_ptr<DeskloomWorkspaceController>
    make(std::shared_ptr<DeskloomPreferences> preferences,
         std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
         PrepareInteraction prepareInteraction, Parts parts = {});
    ~DeskloomWorkspaceController();
    DeskloomWorkspaceController(const DeskloomWorkspaceController&) = delete;
    DeskloomWorkspaceController& operator=(const DeskloomWorkspaceController&) = delete;

    void start();
    // Cancels running restores, stops continuity and forgets any companion session (closing the connection, which
    // ends the session on the companion's side); the rest only when started.
    void stop();
    bool isStarted() const { return isStarted_; }

    const std::shared_ptr<DeskloomWorkspaceEnvironmentProvider>& environment() const { return environment_; }
    const std::shared_ptr<DeskloomContinuityController>& spaceContinuityController() const {
        return spaceContinuityController_;
    }
    const std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView>& profilesPreferences() const {
        return profilesPreferences_;
    }
    const PrepareInteraction& prepareInteraction() const { return prepareInteraction_; }
    std::shared_ptr<Workspace::WorkspaceStore> store() const;

    // Restores the profile in a task of its own, unless the interaction gate refuses.
    void restoreProfile(Foundation::UUID profileID);
    std::size_t runningRestoreCount() const { return restoreTasks_.size(); }
    void setSpaceContinuityEnabled(bool enabled);
    void showRestoreSucceededToast(const Foundation::Notification& notification);
    // The provider's settings opener: the Manage Workspaces window on its stage page, once the gate lets it.
    void openSettingsPage();

    // "Desktops restored: <source> → <target>".
    static std::string restoreSucceededMessage(const DeskloomContinuityController::RestoreSucceededInfo& info);

    struct Private {};
    DeskloomWorkspaceController(Private, std::shared_ptr<DeskloomPreferences> preferences,
                                std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
                                PrepareInteraction prepareInteraction, Parts parts);

private:
    std::shared_ptr<Workspace::WorkspacePreviewWindowController> stageRail() const;

    bool isStarted_ = false;
    std::shared_ptr<DeskloomPreferences> preferences_;
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences_;
    PrepareInteraction prepareInteraction_;
    std::vector<Combine::AnyCancellable> subscriptions_;
    std::map<Foundation::UUID, Concurrency::TaskHandle<void>> restoreTasks_;
    std::shared_ptr<DeskloomContinuityController> spaceContinuityController_;
    std::shared_ptr<DeskloomWorkspaceEnvironmentProvider> environment_;
    Parts parts_;
};

} // namespace Deskloom
