/*
 * Brings the application up in two stages and makes its parts on first use. `start()` sets up the
 * menu, the updater, the status item and the reporters at once, then spawns a task that waits for
 * the version gate and the permissions before it starts the services or shows onboarding. Later
 * actions go through `ensureWorkspaceIsReady()`, which takes the same decision again, so the
 * services can also start long after launch. The accessors keep what they make in members, and the
 * callbacks given to those parts hold the bootstrap weakly, since it owns them. Functions set in
 * `services_` replace the built-in behaviour.
 */
#include "Deskloom/AppMainMenuController.hpp"
#include "Deskloom/App/DeskloomManageWindowLauncher.hpp"
#include "Deskloom/Analytics/AppStatsManager.hpp"
#include "Deskloom/DeskloomBootstrap.hpp"
#include "Deskloom/DeskloomSettingsFileReporter.hpp"
#include "Deskloom/DeskloomUnsavedChangesReporter.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Deskloom/Views/DeskloomUpdateWindow.hpp"
#include "Deskloom/Views/Onboarding/OnboardingManager.hpp"
#include "Deskloom/Views/Onboarding/OnboardingPermissionManager.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Deskloom {

void DeskloomBootstrap::start() {
    // An accessory application has no Dock icon and no menu bar of its own while it is in the
    // background.
    NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::accessory);
    // Called for its effect: the menu is made now instead of on first use.
    mainMenuController();
    const auto& updater = updateManager().controller();
    if (updater) {
        // The checks the user asks for, and an update a background check finds, show in the update window.
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        // Set before the updater is started below, so that an update found straight away already
        // has a window to show in.
        updater->showUserInterface = [weak](std::shared_ptr<DeskloomUpdater> shown) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // `requestRelaunch()` steps in when no relaunch function was supplied; the window gets
            // a plain callable either way.
            auto relaunch = self->services_.relaunch ? self->services_.relaunch : std::function<void()>(&requestRelaunch);
            self->updateWindow_ = DeskloomUpdateWindow::show(std::move(shown), std::move(relaunch));
        };
    }
    // A supplied start function wins even when there is a real updater, which is then not started
    // here.
    if (services_.startUpdater) {
        services_.startUpdater();
    } else if (updater) {
        updater->startUpdater();
    }
    // Made before the steps that depend on it: the menu bar takes its store, and the
    // unsaved-changes reporter asks that store what could not be written.
    workspaceController();
    // Shown whatever the preference until the services start; the preference takes over then.
    menuBarController()->setStatusItemVisible(true);
    // After the profile store has told of its own file.
    if (!settingsFileReporter_) {
        settingsFileReporter_ = DeskloomSettingsFileReporter::make();
        settingsFileReporter_->start();
    }
    unsavedChangesReporter()->start();
    std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
    // The task is kept so that `cancelStartupTask()` can reach it; `start()` itself returns
    // without waiting.
    startupTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Concurrency::Task<void> {
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        // `self` stays locked until `runStartup()` has finished, so the bootstrap outlives each
        // wait in there.
        co_await self->runStartup();
    });
}

Concurrency::Task<void> DeskloomBootstrap::runStartup() {
    // The gate's alert is awaited through the alert presenter: no nested loop runs meanwhile.
    if (services_.companionVersionGate) {
        co_await services_.companionVersionGate();
    } else {
        co_await checkCompanionAppVersion();
    }
    // The application may have begun to end during the wait. The check is repeated after the
    // permission refresh for the same reason: going on would start services that termination has
    // just stopped.
    if (Concurrency::isCancelled()) {
        co_return;
    }
    co_await permissionManager_->refresh();
    if (Concurrency::isCancelled()) {
        co_return;
    }
    onboardingManager();
    if (mayStartWorkspace()) {
        startServices();
    } else {
        onboardingManager()->show();
    }
}

void DeskloomBootstrap::cancelStartupTask() {
    // Empty if `start()` has not run. Cancelling does not interrupt a step; `runStartup()` notices
    // it at its next check.
    if (startupTask_) {
        startupTask_->cancel();
    }
}

bool DeskloomBootstrap::onboardingCompleted() const {
    auto& defaults = services_.userDefaults ? *services_.userDefaults : Foundation::UserDefaults::standard();
    // A key that was never written reads as false, so a new user is taken to onboarding.
    return defaults.boolForKey(completedOnboardingKey);
}

// All three conditions must hold: with onboarding completed and accessibility granted but
// automation refused, the answer is false and the callers show onboarding.
bool DeskloomBootstrap::mayStartWorkspace() const {
    // The permissions as last refreshed; nothing is asked of the system here.
    return onboardingCompleted() && permissionManager_->accessibilityGranted() &&
           permissionManager_->automationGranted();
}

void DeskloomBootstrap::dismissMenuBarPanel() {
    // Reads the member instead of calling `menuBarController()`, so that dismissing a panel does
    // not create the menu bar controller.
    if (menuBarController_ && menuBarController_->panel() && menuBarController_->panel()->isVisible()) {
        menuBarController_->panel()->orderOut(nullptr);
    }
}

bool DeskloomBootstrap::ensureWorkspaceIsReady() {
    // Once the controller has started, the permissions are not looked at again here; one withdrawn
    // later does not change the answer.
    if (workspaceController()->isStarted()) {
        return true;
    }
    onboardingManager();
    if (mayStartWorkspace()) {
        startServices();
        // `startServices()` returns nothing, so the controller is asked whether it really started.
        return workspaceController()->isStarted();
    }
    dismissMenuBarPanel();
    onboardingManager()->show();
    return false;
}

void DeskloomBootstrap::startServices() {
    // Start-up, a user action and the end of onboarding can all lead here. Without this return, a
    // repeated call would restart the heartbeat and put its next beat back to 5 s from now.
    if (workspaceController()->isStarted()) {
        return;
    }
    if (services_.startHeartbeat) {
        services_.startHeartbeat();
    } else {
        AppStatsManager::shared().startHeartbeat();
    }
    workspaceController()->start();
    menuBarController()->configure(*preferences_);
}

bool DeskloomBootstrap::prepareInteraction() {
    if (!ensureWorkspaceIsReady()) {
        return false;
    }
    // Done after the check has passed, so the panel is out of the way of whatever the action
    // opens. On refusal `ensureWorkspaceIsReady()` has already dismissed it.
    dismissMenuBarPanel();
    return true;
}

void DeskloomBootstrap::openProfileManagerIfReady() {
    const auto& controller = workspaceController();
    // The first call fetches the callback to see that there is one; the second fetches it again
    // and runs it. That run may itself start the services or show onboarding.
    if (!controller->prepareInteraction() || !controller->prepareInteraction()()) {
        return;
    }
    auto store = controller->store();
    // With no profiles the window opens on the profile side with none selected; with one or more
    // it opens on the preferences.
    if (store->profiles().empty()) {
        if (services_.showManageProfile) {
            services_.showManageProfile(std::nullopt);
        } else {
            DeskloomManageWindowLauncher::showProfile(store, std::nullopt, controller->profilesPreferences());
        }
    } else if (services_.showManagePreferences) {
        services_.showManagePreferences();
    } else {
        DeskloomManageWindowLauncher::showPreferences(store, controller->profilesPreferences(), false);
    }
}

const std::shared_ptr<DeskloomWorkspaceController>& DeskloomBootstrap::workspaceController() {
    if (!workspaceController_) {
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        // A copy, so the default opener added below does not end up in `services_`.
        auto parts = services_.workspaceParts;
        if (!parts.settingsPageOpener) {
            parts.settingsPageOpener = [weak](const std::shared_ptr<Workspace::WorkspaceStore>& store) {
                auto self = weak.lock();
                // Uses the member, not the accessor, so the opener cannot build a controller. If
                // either object is gone, `pages` is null and the window is still asked to open
                // with the given store.
                auto pages = self && self->workspaceController_ ? self->workspaceController_->profilesPreferences()
                                                                : nullptr;
                DeskloomManageWindowLauncher::showPreferences(store, pages, true);
            };
        }
        // The application's settings pages: the Manage Workspaces window shows them beside the profiles.
        workspaceController_ = DeskloomWorkspaceController::make(
            preferences_,
            std::make_shared<DeskloomWorkspacePreferences>(*preferences_, permissionManager_,
                                                           DeskloomWorkspacePreferences::Page::stage),
            [weak] {
                // A strong capture would form a cycle, as the bootstrap owns the controller that
                // keeps this callback. With the bootstrap gone the answer is false and the
                // interaction is refused.
                auto self = weak.lock();
                return self && self->prepareInteraction();
            },
            std::move(parts));
    }
    return workspaceController_;
}

const std::shared_ptr<DeskloomUnsavedChangesReporter>& DeskloomBootstrap::unsavedChangesReporter() {
    if (!unsavedChangesReporter_) {
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        unsavedChangesReporter_ = DeskloomUnsavedChangesReporter::make(
            [weak]() -> std::optional<CoreSupport::UserDefaultsDataSyncerBase::UnsavedValue> {
                auto self = weak.lock();
                // Asking about unsaved changes must not create a controller, so the member is read
                // directly. No controller, no store and no reported reason all come out as
                // "nothing unsaved".
                auto store = self && self->workspaceController_ ? self->workspaceController_->store() : nullptr;
                auto reason = store ? store->storeUnsavedChanges() : std::nullopt;
                if (!reason) {
                    return std::nullopt;
                }
                return CoreSupport::UserDefaultsDataSyncerBase::UnsavedValue{
                    {}, Foundation::localizedString("your workspaces"), *reason};
            });
    }
    return unsavedChangesReporter_;
}

const std::shared_ptr<DeskloomMenuBarController>& DeskloomBootstrap::menuBarController() {
    if (!menuBarController_) {
        // The workspace controller has to exist first, because its store is passed to the menu bar
        // controller below.
        const auto& workspace = workspaceController();
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        std::weak_ptr<DeskloomWorkspaceController> weakWorkspace = workspace;
        DeskloomMenuBarWorkspaceHooks hooks;
        hooks.quit = [weak] {
            // The hook is a plain callback but `confirmQuit()` has to be awaited, so the question
            // runs in a task and the hook returns before the person has answered.
            Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Concurrency::Task<void> {
                auto self = weak.lock();
                if (!self) {
                    co_return;
                }
                // Changes that cannot be saved are named before they are lost; the person may stay.
                auto reporter = self->unsavedChangesReporter();
                if (co_await reporter->confirmQuit()) {
                    // Leads on to `applicationWillTerminate`, which makes the last attempt to
                    // write pending saves.
                    NSApplicationTerminate(nullptr);
                }
            });
        };
        hooks.prepareInteraction = [weakWorkspace] {
            auto controller = weakWorkspace.lock();
            return controller && controller->prepareInteraction() && controller->prepareInteraction()();
        };
        hooks.restoreProfile = [weakWorkspace](Foundation::UUID profileID) {
            if (auto controller = weakWorkspace.lock()) {
                controller->restoreProfile(profileID);
            }
        };
        hooks.showPreferencePages = [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (self->services_.showManagePreferences) {
                self->services_.showManagePreferences();
                return;
            }
            const auto& controller = self->workspaceController();
            DeskloomManageWindowLauncher::showPreferences(controller->store(), controller->profilesPreferences(),
                                                          false);
        };
        hooks.showManageWithoutProfile = [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (self->services_.showManageProfile) {
                self->services_.showManageProfile(std::nullopt);
                return;
            }
            const auto& controller = self->workspaceController();
            DeskloomManageWindowLauncher::showProfile(controller->store(), std::nullopt,
                                                      controller->profilesPreferences());
        };
        // Of the two callbacks after the hooks, the first answers whether the workspace is ready,
        // and may start the services or show onboarding on the way; the second just closes the
        // panel and shows onboarding.
        menuBarController_ = DeskloomMenuBarController::make(
            std::move(hooks),
            [weak] {
                auto self = weak.lock();
                return self && self->ensureWorkspaceIsReady();
            },
            [weak] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                self->dismissMenuBarPanel();
                self->onboardingManager()->show();
            },
            workspace->store(), preferences_);
    }
    return menuBarController_;
}

const std::shared_ptr<AppMainMenuController>& DeskloomBootstrap::mainMenuController() {
    if (!mainMenuController_) {
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        // The update manager is passed on as it was supplied, without the fallback to the shared
        // one that `updateManager()` applies.
        mainMenuController_ = AppMainMenuController::make(
            [weak] {
                if (auto self = weak.lock()) {
                    self->openProfileManagerIfReady();
                }
            },
            services_.updateManager);
    }
    return mainMenuController_;
}

DeskloomUpdateManager& DeskloomBootstrap::updateManager() const {
    return services_.updateManager ? *services_.updateManager : DeskloomUpdateManager::shared();
}

namespace {

// One flag for the whole process, independent of any bootstrap object. Only `requestRelaunch()`
// sets it, and nothing sets it back.
bool& deskloomRelaunchRequested() {
    static bool requested = false;
    return requested;
}

} // namespace

void DeskloomBootstrap::requestRelaunch() {
    // Set before terminating, so that code running during or after termination already sees the
    // request.
    deskloomRelaunchRequested() = true;
    NSApplicationTerminate(nullptr);
}

bool DeskloomBootstrap::relaunchRequested() { return deskloomRelaunchRequested(); }

std::optional<Foundation::URL> DeskloomBootstrap::relaunchExecutableURL() const {
    const auto& updater = updateManager().controller();
    // Empty when there is no updater, so the caller must be ready to have no path to launch.
    return updater ? updater->installedExecutableURL() : std::nullopt;
}

const std::shared_ptr<OnboardingManager>& DeskloomBootstrap::onboardingManager() {
    if (!onboardingManager_) {
        std::weak_ptr<DeskloomBootstrap> weak = weak_from_this();
        // Onboarding wraps the same `permissionManager_` that `mayStartWorkspace()` reads, so both
        // judge by one set of permissions.
        onboardingManager_ = OnboardingManager::make(OnboardingPermissionManager::make(permissionManager_), [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Starts the services without asking `mayStartWorkspace()` again. The order matters:
            // the ready check behind the next call then finds them started, instead of having to
            // decide anew.
            self->startServices();
            self->openProfileManagerIfReady();
        });
    }
    return onboardingManager_;
}

} // namespace Deskloom
