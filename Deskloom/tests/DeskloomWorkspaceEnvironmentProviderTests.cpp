/*
 * Checks what the provider does for its host apart from an open layout session: it turns the
 * stored preferences into stage and stash configurations, picks the screen for a toast, opens the
 * settings, and stays idle when a restore was refused. Configurations are read from the
 * preferences on each call, so a test changes the preferences and reads again. Toasts and settings
 * go out through callbacks that the fixture or the test records. The toast tests rely on a
 * simulated pointer and simulated displays.
 */
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Deskloom/Views/Toasts/DeskloomToastPresenter.hpp"
#include "MacToastKit/Views/ToastWindowController.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Restore/WorkspaceRestoreOutcome.hpp"

#include <gtest/gtest.h>

namespace DeskloomWorkspaceEnvironmentProviderTests {

using namespace EnvironmentProviderTesting;
using Workspace::WorkspaceStageConfiguration;

// Inside this namespace the unqualified name means this fixture, which is why the test below that
// builds a provider by hand writes Deskloom:: in front of the class.
class DeskloomWorkspaceEnvironmentProvider : public ProviderTest {};

// Reads the defaults, changes the preferences in one step, then compares whole configurations, so
// a field that is not carried over makes the comparison fail.
TEST_F(DeskloomWorkspaceEnvironmentProvider, StageAndStashConfigurationsMirrorThePreferencesAtEveryRead) {
    // Defaults: the stage's own dwell, not the standalone provider's.
    auto stage = provider->stageConfiguration();
    EXPECT_TRUE(stage.isEnabled);
    EXPECT_EQ(stage.edgeHoverDwellDuration, 0.3);
    EXPECT_EQ(stage.edgeLeaveDismissDelay, 0.2);

    int changes = 0;
    // Tracking registers interest in whatever the first closure reads, so the provider has to read
    // the observable preferences inside that call. The second closure runs on the next change and
    // not again until tracking is renewed.
    Observation::withObservationTracking([&] { (void)provider->stageConfiguration(); }, [&] { ++changes; });
    int stashChanges = 0;
    Observation::withObservationTracking([&] { (void)provider->stashConfiguration(); }, [&] { ++stashChanges; });

    // The edits go to a local copy and are stored by a single setValue, so observers see one
    // change however many fields differ.
    auto value = preferences->value();
    value.workspaceStage.isHidden = true;
    value.workspaceStage.glassEffectStyle = Utils::LiquidGlassStyle{1};
    value.workspaceStage.screen = WorkspaceStageConfiguration::ScreenSelection::display(displayB);
    value.workspaceStage.edge = WorkspaceStageConfiguration::Edge::bottom;
    value.workspaceStage.gap = 12;
    value.workspaceStage.edgeHoverDwellDuration = 0.7;
    value.workspaceStage.edgeLeaveDismissDelay = 1.5;
    value.stash.stashShortcut = KeyboardShortcuts::Shortcut{1, 256};
    value.stash.resumeShortcut = KeyboardShortcuts::Shortcut{15, 768};
    value.stash.clearAfterRestore = false;
    value.stash.mergeOfflineDisplaysToMain = false;
    value.stash.defaultExcludedBundleIdentifiers = {"com.example.viewer"};
    preferences->setValue(value);

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stashChanges, 1);
    // The configuration read earlier is compared no further; a new read is needed to see the
    // stored values.
    stage = provider->stageConfiguration();
    WorkspaceStageConfiguration expected;
    expected.isEnabled = true;
    expected.isHidden = true;
    expected.glassEffectStyle = Utils::LiquidGlassStyle{1};
    expected.screen = WorkspaceStageConfiguration::ScreenSelection::display(displayB);
    expected.edgeHoverDwellDuration = 0.7;
    expected.edgeLeaveDismissDelay = 1.5;
    expected.edge = WorkspaceStageConfiguration::Edge::bottom;
    expected.gap = 12;
    EXPECT_EQ(stage, expected);
    Workspace::WorkspaceStashConfiguration stash{KeyboardShortcuts::Shortcut{1, 256},
                                                 KeyboardShortcuts::Shortcut{15, 768}, false, false,
                                                 {"com.example.viewer"}};
    EXPECT_EQ(provider->stashConfiguration(), stash);

    // A hidden stage preference still leaves the stage enabled.
    EXPECT_TRUE(provider->stageConfiguration().isEnabled);
}

TEST_F(DeskloomWorkspaceEnvironmentProvider, ToastGoesToTheScreenUnderThePointer) {
    // The external display starts at x 1440, so a pointer at 2400, 540 lies on it and the toast's
    // screen must have that origin.
    machine->warpPointer(CGPointMake(2400, 540));
    provider->showToast("Saved");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, "Saved");
    EXPECT_EQ(toasts[0].second->frame().origin.x, 1440);

    // The host's presenter: top centre, on that display only.
    TestSupport::qtApplication();
    // The panel map is static and outlives a single test, so it is emptied first; otherwise the
    // count of one could include an older panel.
    MacToastKit::ToastWindowController::panelsByDisplay().clear();
    Deskloom::DeskloomToastPresenter::show("Saved", toasts[0].second);
    auto& panels = MacToastKit::ToastWindowController::panelsByDisplay();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels.begin()->first, MacToastKit::ToastWindowController::displayNumber(*toasts[0].second));
    // Leaves no panel behind in the shared map for whatever runs next.
    panels.clear();

    // In the gap below the external display: the main screen.
    machine->warpPointer(CGPointMake(2400, 1200));
    provider->showToast("Elsewhere");
    ASSERT_EQ(toasts.size(), 2u);
    // The pointer's x of 2400 is still within the external display's width, but y 1200 is below
    // it. No screen contains the point, so the main screen with origin 0 is used.
    EXPECT_EQ(toasts[1].second->frame().origin.x, 0);
}

// A Mac with no display at all.
class DeskloomWorkspaceEnvironmentProviderWithoutScreens : public WindowToolsTesting::SimulatedMac {};

// With no screens there is not even a main screen to fall back to, so the toast callback must not
// be called.
TEST_F(DeskloomWorkspaceEnvironmentProviderWithoutScreens, ShowsNoToast) {
    int shown = 0;
    // This fixture is not a ProviderTest, so the provider is built here. A random suite name keeps
    // its preferences apart from those of other runs.
    auto provider = Deskloom::DeskloomWorkspaceEnvironmentProvider::make(
        Deskloom::DeskloomWorkspaceEnvironmentProvider::makeClient(),
        Deskloom::DeskloomPreferences::make(
            Foundation::UserDefaults::suite("WithoutScreens-" + Foundation::UUID().uuidString())),
        {}, nullptr, [&](const std::string&, const std::shared_ptr<NSScreen>&) { ++shown; });
    // Stops the test if a screen exists, since a count of zero would then say nothing about the
    // case meant here.
    ASSERT_TRUE(NSScreen::screens().empty());
    provider->showToast("Nowhere");
    EXPECT_EQ(shown, 0);
}

// The refused restore owns no session, so its finish must not open, end or contact one.
TEST_F(DeskloomWorkspaceEnvironmentProvider, SettingsAndARejectedRestoreTouchNoSession) {
    provider->showSettings();
    EXPECT_EQ(settingsShown, 1);
    run([&]() -> Task<void> {
        co_await provider->restoreDidFinish(
            Workspace::WorkspaceRestoreOutcome::failure(Workspace::WorkspaceRestoreError(Workspace::WorkspaceRestoreError::RestoreInProgress{})), {});
        EXPECT_FALSE(provider->restoreSession());
        EXPECT_TRUE(provider->targets().empty());
        // A closed client and an empty call list together show that the finish neither connected
        // nor sent a request.
        EXPECT_FALSE(provider->client()->isConnected());
        EXPECT_EQ(service->calls.size(), 0u);
    });
}

} // namespace DeskloomWorkspaceEnvironmentProviderTests
