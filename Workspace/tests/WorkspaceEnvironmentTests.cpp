/*
 * Checks the process-wide provider slot, the standalone provider that fills it by default, and the
 * default bodies a host inherits. MinimalHost records what reaches two of its overrides, so a
 * default body that forwards to them can be seen from outside. Steps that return a Task run inside
 * TestRuntime::run. The slot and the alert presenter are shared by the whole process, so a test
 * that writes one of them puts it back before it ends.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include <gtest/gtest.h>

namespace WorkspaceEnvironmentTests {

using namespace Workspace;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// A host that supplies only what every provider must; the members with default bodies are left to them.
class MinimalHost : public WorkspaceEnvironmentProvider {
public:
    // Takes one entry per call, so a check on the list covers the number of calls as well as the
    // window IDs.
    std::vector<std::set<CGWindowID>> registered;
    // One text per finished restore: the error's message, or "success" when the outcome carries no
    // error.
    std::vector<std::string> finished;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    // With nothing to await, co_return is what makes these bodies coroutines; without it the
    // function would have to return a Task itself.
    Task<void> refreshLayoutState() override { co_return; }
    Task<void> beginLayoutRestore() override { co_return; }
    Task<void> endLayoutRestore() override { co_return; }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID> windowIDs) override {
        registered.push_back(std::move(windowIDs));
        co_return;
    }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome outcome, std::vector<AXLiveWindowSnapshot>) override {
        // The list keeps its own string, so the text outlives the outcome, which is a by-value
        // parameter and ends with the coroutine.
        finished.push_back(outcome.error() ? outcome.error()->what() : "success");
        co_return;
    }
};

// Sets the window ID and nothing else, because the checks here tell windows apart by ID alone.
AXLiveWindowSnapshot live(CGWindowID windowID) {
    AXLiveWindowSnapshot window;
    window.windowID = windowID;
    return window;
}

} // namespace

TEST(WorkspaceEnvironment, TheSlotHoldsTheStandaloneProviderUntilTheHostWritesItsOwn) {
    auto standalone = WorkspaceEnvironment::provider();
    // Relies on the slot still holding its default, so a test that left its own host in it would
    // make this one fail.
    ASSERT_TRUE(std::dynamic_pointer_cast<DefaultWorkspaceEnvironmentProvider>(standalone));
    auto stage = standalone->stageConfiguration();
    EXPECT_TRUE(stage.isEnabled);
    EXPECT_FALSE(stage.isHidden);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the commas inside them.
    EXPECT_EQ(stage.glassEffectStyle, (Utils::LiquidGlassStyle{3, std::nullopt, std::nullopt}));
    EXPECT_EQ(stage.screen, WorkspaceStageConfiguration::ScreenSelection::currentMouse());
    EXPECT_EQ(stage.edgeHoverDwellDuration, 0.2);
    EXPECT_EQ(stage.edgeLeaveDismissDelay, 0.2);
    EXPECT_EQ(stage.edge, WorkspaceStageConfiguration::Edge::left);
    EXPECT_EQ(stage.gap, 0);
    EXPECT_EQ(standalone->stashConfiguration(), (WorkspaceStashConfiguration{std::nullopt, std::nullopt, true, true, {}}));
    EXPECT_EQ(standalone->profilesPreferences(), nullptr);
    EXPECT_EQ(standalone->logicalFrame(1, "S"), std::nullopt);
    EXPECT_EQ(standalone->isFloating(1, "S"), std::nullopt);
    EXPECT_EQ(standalone->filledScreenSize("D"), std::nullopt);
    // Shared pointers compare by address, so this shows that a second read hands out the same
    // object and does not build a new one.
    EXPECT_EQ(WorkspaceEnvironment::provider(), standalone);

    auto host = std::make_shared<MinimalHost>();
    WorkspaceEnvironment::setProvider(host);
    EXPECT_EQ(WorkspaceEnvironment::provider(), host);

    // An empty write leaves a working standalone provider, never an empty slot.
    WorkspaceEnvironment::setProvider(nullptr);
    auto restored = WorkspaceEnvironment::provider();
    ASSERT_NE(restored, nullptr);
    // The check asks for a provider of the standalone type that is not the host; it does not
    // require the very object the slot held at first.
    EXPECT_NE(restored, host);
    EXPECT_NE(std::dynamic_pointer_cast<DefaultWorkspaceEnvironmentProvider>(restored), nullptr);
    // Puts the first provider back, so that later tests find the slot as this one did.
    WorkspaceEnvironment::setProvider(standalone);
}

TEST(WorkspaceEnvironment, StandaloneMessagesAreAlertsWithOneButton) {
    std::vector<std::pair<std::string, std::string>> shown;
    // The presenter refers to the local list, so it must be taken out again before this test
    // returns.
    WorkspaceEnvironment::setAlertPresenter(
        [&](const std::string& message, const std::string& button) { shown.emplace_back(message, button); });
    // Goes through the slot, so the result depends on the standalone provider being in it.
    WorkspaceEnvironment::provider()->showToast("Saved");
    // Cleared before the check, so that a failing check cannot leave a presenter behind that
    // points at a dead local.
    WorkspaceEnvironment::setAlertPresenter({});
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"Saved", "OK"}}));
}

// Without a companion a restore runs through: ready at once, no layout recorded, every layout step succeeds.
TEST(WorkspaceEnvironment, StandaloneLayoutStepsSucceedWithoutACompanion) {
    // Checks inside a coroutine use EXPECT: gtest's ASSERT macros leave with a plain return, which
    // a coroutine may not contain.
    TestRuntime::run([]() -> Task<void> {
        DefaultWorkspaceEnvironmentProvider provider;
        co_await provider.beginLayoutRestore();
        auto ready = co_await provider.isRestoredLayoutReady("S", "D");
        EXPECT_TRUE(ready);
        // One window is recorded, so the empty layout below does not come from an empty request.
        std::map<CGWindowID, Foundation::UUID> recorded{{1, Foundation::UUID()}};
        auto layout = co_await provider.captureWindowLayout("S", recorded);
        EXPECT_EQ(layout, std::nullopt);
        std::vector<AXLiveWindowSnapshot> windows{live(1)};
        co_await provider.acceptRestoredWindowLayout("S", "D", windows);
        std::map<CGWindowID, bool> floating{{1, true}};
        co_await provider.applyRestoredWindowFloatingStates(floating, windows, "S");
        co_await provider.commitWindowLayout("S");
        co_await provider.refreshLayoutState();
        // A failed outcome is passed on purpose: the standalone provider has to take a failure as
        // quietly as a success.
        auto outcome =
            WorkspaceRestoreOutcome::failure(WorkspaceRestoreError(WorkspaceRestoreError::MissingDesktopMappings{}));
        co_await provider.didFinishRestore(outcome, windows);
        co_await provider.endLayoutRestore();
        // After this many awaits the coroutine must still be running on the main actor.
        EXPECT_TRUE(Concurrency::MainActor::isIsolated());
    });
}

TEST(WorkspaceEnvironment, DefaultBodiesPassToTheMembersAHostSupplies) {
    TestRuntime::run([]() -> Task<void> {
        MinimalHost host;
        // Window 4 appears twice. The IDs are handed on as a set, so 4, 9, 4 arrives as {4, 9} in
        // a single call.
        std::vector<AXLiveWindowSnapshot> windows{live(4), live(9), live(4)};
        // MinimalHost does not override this member; the inherited body turns the snapshots into
        // IDs and calls registerRestoredWindows.
        co_await host.acceptRestoredWindowLayout("S", "D", windows);
        EXPECT_EQ(host.registered, (std::vector<std::set<CGWindowID>>{{4, 9}}));

        auto outcome = WorkspaceRestoreOutcome::failure(
            WorkspaceRestoreError(WorkspaceRestoreError::InvalidDesktopConfiguration{}));
        co_await host.didFinishRestore(outcome, windows);
        // Ends the coroutine when the count is wrong, because the next line would otherwise index
        // an empty list.
        CO_ASSERT_EQ(host.finished.size(), 1u);
        EXPECT_EQ(host.finished[0], outcome.error()->what());
        // Also not overridden: a host that says nothing about readiness counts as ready.
        auto ready = co_await host.isRestoredLayoutReady("S", "D");
        EXPECT_TRUE(ready);
    });
}

} // namespace WorkspaceEnvironmentTests
