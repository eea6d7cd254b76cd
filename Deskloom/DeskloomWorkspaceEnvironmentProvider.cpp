/*
 * Creates the provider and serves the configuration, settings and toast requests made of it.
 * Preference changes reach readers through the registrar: each configuration getter records an
 * access under its own key, and the subscription set up in make announces both keys when the
 * preferences change. The getters build a new value from the current preferences on each call, so
 * nothing has to be kept in step.
 */
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Utils/AppKit/NSScreen+Mouse.hpp"

namespace Deskloom {

using Concurrency::Task;
using Workspace::AXLiveWindowSnapshot;
using Workspace::WorkspaceRestoreOutcome;

std::string DeskloomWorkspaceEnvironmentProvider::RestoreSession::description() const {
    return isVantrel() ? "vantrel(" + sessionID.uuidString() + ")" : std::string("standalone");
}

std::shared_ptr<DeskloomWorkspaceEnvironmentProvider> DeskloomWorkspaceEnvironmentProvider::make(
    std::shared_ptr<VantrelIPC::VantrelClient> client, std::shared_ptr<DeskloomPreferences> preferences,
    std::function<void()> showSettings,
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences, ToastPresenter toastPresenter) {
    // The provider has to be owned by a shared_ptr, because its coroutines call shared_from_this.
    // This is also why the subscription is set up here and not in the constructor, where no weak
    // reference to the object can be obtained yet.
    std::shared_ptr<DeskloomWorkspaceEnvironmentProvider> provider(new DeskloomWorkspaceEnvironmentProvider(
        std::move(client), std::move(preferences), std::move(showSettings), std::move(profilesPreferences),
        std::move(toastPresenter)));
    // Views that read a configuration learn of the next assignment of the preferences, whatever it changed.
    std::weak_ptr<DeskloomWorkspaceEnvironmentProvider> weak = provider;
    // The provider owns this subscription, so a strong capture would make the two keep each other
    // alive. Once the provider is gone, the lock fails and the change is ignored.
    provider->preferenceChanges_ = provider->preferences_->changes().sink([weak](const DeskloomPreference&) {
        if (auto self = weak.lock()) {
            // The address of the key identifies the configuration, so it must be the same one that
            // the getter passes to access.
            self->registrar_.willSet(&self->stageConfigurationKey_);
            self->registrar_.willSet(&self->stashConfigurationKey_);
        }
    });
    return provider;
}

std::shared_ptr<VantrelIPC::VantrelClient> DeskloomWorkspaceEnvironmentProvider::makeClient() {
    return VantrelIPC::VantrelClient::make(clientRequestTimeout);
}

DeskloomWorkspaceEnvironmentProvider::DeskloomWorkspaceEnvironmentProvider(
    std::shared_ptr<VantrelIPC::VantrelClient> client, std::shared_ptr<DeskloomPreferences> preferences,
    std::function<void()> showSettings,
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences, ToastPresenter toastPresenter)
    : client_(std::move(client)), layoutState_(VantrelIPC::VantrelLayoutState::empty()),
      preferences_(std::move(preferences)), showSettings_(std::move(showSettings)),
      profilesPreferences_(std::move(profilesPreferences)), toastPresenter_(std::move(toastPresenter)) {}

// MARK: - Configuration and user interface

Workspace::WorkspaceStageConfiguration DeskloomWorkspaceEnvironmentProvider::stageConfiguration() const {
    // Without this call, a view that reads the configuration would not be linked to the key and
    // would miss later changes.
    registrar_.access(&stageConfigurationKey_);
    // One copy is taken up front, so all the fields below come from the same state of the
    // preferences.
    const auto stage = preferences_->value().workspaceStage;
    Workspace::WorkspaceStageConfiguration configuration;
    // This is not taken from the preferences: the stage is always reported as enabled, and only
    // isHidden carries the user's choice to hide it.
    configuration.isEnabled = true;
    configuration.isHidden = stage.isHidden;
    configuration.glassEffectStyle = stage.glassEffectStyle;
    configuration.screen = stage.screen;
    configuration.edgeHoverDwellDuration = stage.edgeHoverDwellDuration;
    configuration.edgeLeaveDismissDelay = stage.edgeLeaveDismissDelay;
    configuration.edge = stage.edge;
    configuration.gap = stage.gap;
    return configuration;
}

Workspace::WorkspaceStashConfiguration DeskloomWorkspaceEnvironmentProvider::stashConfiguration() const {
    // The stash has its own key, although the subscription currently signals both keys together.
    registrar_.access(&stashConfigurationKey_);
    const auto stash = preferences_->value().stash;
    Workspace::WorkspaceStashConfiguration configuration;
    configuration.stashShortcut = stash.stashShortcut;
    configuration.resumeShortcut = stash.resumeShortcut;
    configuration.clearAfterRestore = stash.clearAfterRestore;
    configuration.mergeOfflineDisplaysToMain = stash.mergeOfflineDisplaysToMain;
    configuration.defaultExcludedBundleIdentifiers = stash.defaultExcludedBundleIdentifiers;
    return configuration;
}

void DeskloomWorkspaceEnvironmentProvider::showSettings() {
    // Calling an empty std::function throws bad_function_call, so without a callback the request
    // does nothing.
    if (showSettings_) {
        showSettings_();
    }
}

std::shared_ptr<NSScreen> DeskloomWorkspaceEnvironmentProvider::toastScreen() {
    // The screen under the pointer comes first, then the main screen, then the first one listed.
    // The result is null only when all three yield nothing, and showToast checks for that.
    if (auto screen = Utils::screenWithMouse()) {
        return screen;
    }
    if (auto screen = NSScreen::mainScreen()) {
        return screen;
    }
    auto screens = NSScreen::screens();
    return screens.empty() ? nullptr : screens.front();
}

void DeskloomWorkspaceEnvironmentProvider::showToast(const std::string& message) {
    auto screen = toastScreen();
    // With no screen the message is dropped without being logged. The log below stands in only for
    // a missing presenter.
    if (!screen) {
        return;
    }
    if (toastPresenter_) {
        toastPresenter_(message, screen);
    } else {
        CoreSupport::Logger::info(message);
    }
}

// MARK: - Finished restores

Task<void> DeskloomWorkspaceEnvironmentProvider::restoreDidFinish(WorkspaceRestoreOutcome,
                                                                  std::vector<AXLiveWindowSnapshot>) {
    // Neither the outcome nor the windows are read, and the layout session is not touched; closing
    // it is left to endLayoutRestore.
    co_await Concurrency::MainActor::hop();
}

} // namespace Deskloom
