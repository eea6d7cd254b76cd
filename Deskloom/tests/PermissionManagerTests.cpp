#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

namespace PermissionManagerTests {

using Concurrency::Task;
using Manager = Deskloom::PermissionManager;
using Simulator::AutomationPermission;

const std::string systemEvents = Manager::systemEventsBundleIdentifier;

// A Mac with System Events installed (not running) and this program trusted for Accessibility.
class PermissionManager : public ::testing::Test {
protected:
    PermissionManager()
        : machine((Concurrency::MainActor::shared().drain(), Simulator::Machine::make())),
          installation(machine) {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = systemEvents;
        spec.name = "System Events";
        spec.activationPolicy = Simulator::ActivationPolicy::prohibited;
        spec.folder = "System/Library/CoreServices";
        machine->installApplication(spec);
        Manager::setAccessibilityAssistantPresenter([this] { ++assistantShown; });
    }
    ~PermissionManager() override {
        Manager::setAccessibilityAssistantPresenter({});
        Concurrency::MainActor::shared().drain();
    }

    void setTrusted(bool trusted) {
        auto settings = machine->settings();
        settings.accessibilityTrusted = trusted;
        machine->setSettings(settings);
    }
    bool systemEventsRuns() const {
        return !NSRunningApplication::runningApplicationsWithBundleIdentifier(systemEvents).empty();
    }
    template <class F> void run(F body) { Concurrency::TestRuntime::run(std::move(body)); }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
    int assistantShown = 0;
};

TEST_F(PermissionManager, CreationReadsTrustOnceAndRefreshLaunchesSystemEventsQuietly) {
    setTrusted(false);
    auto manager = Manager::make();
    setTrusted(true);
    EXPECT_FALSE(manager->accessibilityGranted());
    EXPECT_FALSE(manager->automationGranted());

    machine->automation().setPermission(systemEvents, AutomationPermission::granted);
    run([&]() -> Task<void> { co_await manager->refresh(); });
    EXPECT_TRUE(manager->accessibilityGranted());
    EXPECT_TRUE(manager->automationGranted());
    EXPECT_TRUE(systemEventsRuns());
    auto openings = machine->applicationOpenings();
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_FALSE(openings[0].activates);
    // A refresh never prompts.
    EXPECT_TRUE(machine->automation().prompts().empty());
}

TEST_F(PermissionManager, RefreshOutcomesWithoutPrompting) {
    struct Case {
        std::string label;
        AutomationPermission permission;
        bool launchFails;
        bool granted;
    };
    // The failed launch first: later cases find System Events running.
    const std::vector<Case> cases = {
        {"granted but System Events cannot launch", AutomationPermission::granted, true, false},
        {"undecided", AutomationPermission::undecided, false, false},
        {"denied", AutomationPermission::denied, false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        machine->automation().setPermission(systemEvents, entry.permission);
        if (entry.launchFails) {
            machine->failNextLaunch(systemEvents);
        }
        auto manager = Manager::make();
        run([&]() -> Task<void> { co_await manager->refresh(); });
        EXPECT_EQ(manager->automationGranted(), entry.granted);
        EXPECT_TRUE(machine->automation().prompts().empty());
        EXPECT_TRUE(machine->openedURLs().empty());
    }
}

TEST_F(PermissionManager, ARefusedRequestOpensThePaneAndALaterRefreshSeesTheGrant) {
    auto manager = Manager::make();
    machine->automation().answerNextPrompt(false);
    run([&]() -> Task<void> { co_await manager->requestAutomation(); });
    EXPECT_FALSE(manager->automationGranted());
    EXPECT_FALSE(manager->isRequestingAutomation());
    EXPECT_EQ(machine->openedURLs(), std::vector<std::string>{Manager::automationSettingsURL});

    // The user allows it in the pane.
    machine->automation().setPermission(systemEvents, AutomationPermission::granted);
    run([&]() -> Task<void> { co_await manager->refresh(); });
    EXPECT_TRUE(manager->automationGranted());
}

TEST_F(PermissionManager, WhileAPromptWaitsTheMainActorRunsAndNothingOverlaps) {
    auto manager = Manager::make();
    std::vector<bool> requesting;
    std::vector<bool> automation;
    auto requestingSubscription =
        manager->isRequestingAutomationPublisher().sink([&](bool value) { requesting.push_back(value); });
    auto automationSubscription =
        manager->automationGrantedPublisher().sink([&](bool value) { automation.push_back(value); });
    setTrusted(false);
    run([&]() -> Task<void> {
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(),
                                        [&]() -> Task<void> { co_await manager->requestAutomation(); });
        while (machine->automation().waitingPromptCount() == 0) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        // The main actor is free while the prompt waits: a second request returns at once, and a refresh only
        // reads Accessibility.
        EXPECT_TRUE(manager->isRequestingAutomation());
        co_await manager->requestAutomation();
        setTrusted(true);
        co_await manager->refresh();
        EXPECT_TRUE(manager->accessibilityGranted());
        EXPECT_FALSE(manager->automationGranted());
        EXPECT_EQ(machine->automation().prompts().size(), 1u);

        EXPECT_TRUE(machine->automation().answerPrompt(true));
        co_await first.value();
    });
    EXPECT_TRUE(manager->automationGranted());
    EXPECT_TRUE(machine->openedURLs().empty());
    EXPECT_EQ(requesting, (std::vector<bool>{false, true, false}));

    // The same answer again notifies no one.
    run([&]() -> Task<void> { co_await manager->refresh(); });
    EXPECT_EQ(automation, (std::vector<bool>{false, true}));
}

TEST_F(PermissionManager, TheAssistantOpensOnlyWhileAccessibilityIsNotTrusted) {
    auto manager = Manager::make();
    manager->requestAccessibility();
    EXPECT_EQ(assistantShown, 0);
    setTrusted(false);
    manager->requestAccessibility();
    EXPECT_FALSE(manager->accessibilityGranted());
    EXPECT_EQ(assistantShown, 1);
}

} // namespace PermissionManagerTests
