#pragma once

#include "Deskloom/DeskloomWorkspaceController.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Foundation {
class UserDefaults;
}
class NSWindow;

namespace Deskloom {

class AppMainMenuController;
class DeskloomMenuBarController;
class DeskloomSettingsFileReporter;
class DeskloomUnsavedChangesReporter;
class DeskloomPreferences;
class DeskloomUpdateManager;
class OnboardingManager;
class PermissionManager;

// Owns the application's controller graph for the life of the process and is the one gate every user action that
// needs the workspace passes: the engine starts only once onboarding is complete and both permissions are granted.
// Controllers are built on first use; the closures handed to them hold the bootstrap weakly. Main thread only.
//
// The companion's version check (DeskloomBootstrap+CompanionVersion.cpp) belongs to the engine; start-up and the
// controllers it builds (App/DeskloomBootstrap+Startup.cpp) to the application's views.
class DeskloomBootstrap : public std::enable_shared_from_this<DeskloomBootstrap> {
public:
    static constexpr std::array<const char*, 2> companionBundleIdentifiers{"com.quorvane.VantrelDev",
                                                                           "com.quorvane.Vantrel"};
    static constexpr const char* minimumCompanionVersion = "1.7.0";
    static constexpr const char* completedOnboardingKey = "completedOnboarding";

    // What the bootstrap is built over; an empty member takes the application's standard one.
    struct Services {
        std::shared_ptr<DeskloomPreferences> preferences;
        std::shared_ptr<PermissionManager> permissionManager;
        // Where "completedOnboarding" is read.
        std::shared_ptr<Foundation::UserDefaults> userDefaults;
        DeskloomWorkspaceController::Parts workspaceParts;
        // The updates: whose checks the main menu asks for and whose window shows (none: the application's);
        // the update checker's start (none: that manager's updater starts); what "Relaunch" does once an update
        // is installed (none: the application ends and starts again).
        std::shared_ptr<DeskloomUpdateManager> updateManager;
        std::function<void()> startUpdater;
        std::function<void()> relaunch;
        // The analytics heartbeat's start.
        std::function<void()> startHeartbeat;
        // The Manage Workspaces window: on a profile (none: nothing chosen) or on its settings pages.
        std::function<void(std::optional<Foundation::UUID>)> showManageProfile;
        std::function<void()> showManagePreferences;
        // The companion's version check; none: the standard one.
        std::function<Concurrency::Task<void>()> companionVersionGate;
    };

    // `companionDownloadHost`: where "https://<host>/latest" offers the companion; the build's setting by
    // default.
    explicit DeskloomBootstrap(std::optional<std::string> companionDownloadHost = std::nullopt);
    DeskloomBootstrap(Services services, std::optional<std::string> companionDownloadHost = std::nullopt);
    ~DeskloomBootstrap();
    DeskloomBootstrap(const DeskloomBootstrap&) = delete;
    DeskloomBootstrap& operator=(const DeskloomBootstrap&) = delete;

    // MARK: Start-up (App/DeskloomBootstrap+Startup.cpp)

    // When launching has finished: accessory policy, main menu, update checker (its window shown for the checks
    // that show one), the workspace controller, the status item, the alert for settings files that could not be
    // read, then the start-up task (version gate, permission refresh, services or onboarding).
    void start();
    // True when the engine runs; starts it when it may; shows onboarding when it may not.
    bool ensureWorkspaceIsReady();
    // Starts the heartbeat, the engine and the status item's binding to the preferences, once.
    void startServices();
    // Opens the Manage Workspaces window when the workspace is ready.
    void openProfileManagerIfReady();
    // The workspace controller's gate: ready, with the menu-bar panel closed.
    bool prepareInteraction();

    const std::shared_ptr<DeskloomPreferences>& preferences() const { return preferences_; }
    const std::shared_ptr<PermissionManager>& permissionManager() const { return permissionManager_; }
    const std::optional<Concurrency::TaskHandle<void>>& startupTask() const { return startupTask_; }
    void cancelStartupTask();
    // Built on first use.
    const std::shared_ptr<DeskloomWorkspaceController>& workspaceController();
    const std::shared_ptr<DeskloomMenuBarController>& menuBarController();
    const std::shared_ptr<AppMainMenuController>& mainMenuController();
    const std::shared_ptr<OnboardingManager>& onboardingManager();
    // Tells of changes that could not be saved; listening from `start` on.
    const std::shared_ptr<DeskloomUnsavedChangesReporter>& unsavedChangesReporter();
    DeskloomUpdateManager& updateManager() const;
    // The update window shown last; it stays the bootstrap's until the next one.
    const std::shared_ptr<NSWindow>& updateWindow() const { return updateWindow_; }

    // Ends the application so that it starts again: the entry runs the program anew once shutdown is done.
    static void requestRelaunch();
    static bool relaunchRequested();
    // The program that starts then: the application installed where updates go, as its bundle names it now.
    std::optional<Foundation::URL> relaunchExecutableURL() const;
    bool hasWorkspaceController() const { return static_cast<bool>(workspaceController_); }
    bool hasOnboardingManager() const { return static_cast<bool>(onboardingManager_); }

    // MARK: The companion's version (DeskloomBootstrap+CompanionVersion.cpp)

    // When an installed companion is older than the minimum, asks the user (through the alert presenter)
    // whether to download it, and opens the download page on "Download Vantrel". Returns once the alert is
    // answered, or at once when the companion is missing, current or its version unreadable. Main thread.
    Concurrency::Task<void> checkCompanionAppVersion();
    // A running copy's bundle first, else the one Launch Services would pick; nothing when neither exists.
    static std::optional<Foundation::URL> applicationURL(const std::string& bundleIdentifier);
    // "https://<host>/latest"; nothing without a host that makes an address.
    std::optional<Foundation::URL> companionDownloadURL() const;

private:
    bool onboardingCompleted() const;
    bool mayStartWorkspace() const;
    void dismissMenuBarPanel();
    Concurrency::Task<void> runStartup();

    std::string companionDownloadHost_;
    Services services_;
    std::shared_ptr<DeskloomPreferences> preferences_;
    std::shared_ptr<PermissionManager> permissionManager_;
    std::optional<Concurrency::TaskHandle<void>> startupTask_;
    std::shared_ptr<DeskloomWorkspaceController> workspaceController_;
    std::shared_ptr<DeskloomMenuBarController> menuBarController_;
    std::shared_ptr<AppMainMenuController> mainMenuController_;
    std::shared_ptr<OnboardingManager> onboardingManager_;
    std::shared_ptr<DeskloomSettingsFileReporter> settingsFileReporter_;
    std::shared_ptr<DeskloomUnsavedChangesReporter> unsavedChangesReporter_;
    std::shared_ptr<NSWindow> updateWindow_;
};

} // namespace Deskloom
