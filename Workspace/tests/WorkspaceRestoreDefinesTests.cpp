#include "Workspace/Restore/WorkspaceRestoreDefines.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WorkspaceRestoreDefinesTests {

using namespace LiveCaptureTesting;

// Display A: desktop A1, the full-screen Space A-FULL, desktop A2. Display B: desktop B1 and a desktop without a
// UUID.
const char* topologyWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "A1"}, {"uuid": "A-FULL", "type": 4}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}, {"uuid": "", "id64": 7001}]}
  ]
})";

class WorkspaceRestoreDefines : public LiveMac {
protected:
    WorkspaceRestoreDefines() : LiveMac(topologyWorld) {}

    // `change` runs when the window server's desktop table is read for the `read`-th time from now (1: the next).
    void atDesktopTableRead(int read, std::function<void()> change) {
        auto& skyLight = machine->skyLight();
        if (read <= 1) {
            skyLight.runAtNextCall("CGSCopyManagedDisplaySpaces", std::move(change));
            return;
        }
        skyLight.runAtNextCall("CGSCopyManagedDisplaySpaces",
                               [this, read, change = std::move(change)]() mutable {
                                   atDesktopTableRead(read - 1, std::move(change));
                               });
    }
};

TEST_F(WorkspaceRestoreDefines, TheFullScreenSpaceShownCountsOnlyAmongAllShownSpaces) {
    EXPECT_EQ(currentDesktopSpaceUUIDs(), (std::vector<std::string>{"A1", "B1"}));
    machine->showSpace(spaceNamed("A-FULL"));
    machine->showSpace(spaceNamed(""));
    EXPECT_EQ(currentDesktopSpaceUUIDs(), (std::vector<std::string>{"space-id:7001"}));
    EXPECT_EQ(currentSpaceUUIDs(), (std::vector<std::string>{"A-FULL", "space-id:7001"}));
}

// A desktop switch on display A right after its Space was read: the key and the kind stay those of the Space read,
// whichever way the switch goes.
TEST_F(WorkspaceRestoreDefines, ASwitchAfterAScreenWasReadCannotMixKeyAndKind) {
    struct Case {
        std::string shown;
        std::string switchedTo;
        std::vector<std::string> desktops;
    };
    const std::vector<Case> cases{{"A1", "A-FULL", {"A1", "B1"}}, {"A-FULL", "A2", {"B1"}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.shown);
        machine->showSpace(spaceNamed(test.shown));
        auto target = spaceNamed(test.switchedTo);
        atDesktopTableRead(2, [this, target] { machine->showSpace(target); });
        EXPECT_EQ(currentDesktopSpaceUUIDs(), test.desktops);
        machine->showSpace(spaceNamed(test.shown));
        atDesktopTableRead(2, [this, target] { machine->showSpace(target); });
        EXPECT_EQ(currentSpaceUUIDs(), (std::vector<std::string>{test.shown, "B1"}));
    }
}

TEST_F(WorkspaceRestoreDefines, TopologyReadsListOneKindOfSpaceOfOneDisplay) {
    TestRuntime::run([this]() -> Task<void> {
        auto desktops = co_await readRestoreDesktopTopology("DISPLAY-A");
        EXPECT_EQ(desktops, listOf<std::string>("A1", "A2"));
        auto fullScreen = co_await readStashFullscreenTopology("DISPLAY-A");
        EXPECT_EQ(fullScreen, listOf<std::string>("A-FULL"));
        auto otherDesktops = co_await readRestoreDesktopTopology("DISPLAY-B");
        EXPECT_EQ(otherDesktops, listOf<std::string>("B1", "space-id:7001"));
        // No full-screen application there: an empty list, not an error.
        auto noFullScreen = co_await readStashFullscreenTopology("DISPLAY-B");
        EXPECT_TRUE(noFullScreen.empty());
    });
}

TEST_F(WorkspaceRestoreDefines, TopologyReadsFailForAMissingScreenOrDisplayEntry) {
    TestRuntime::run([this]() -> Task<void> {
        auto gone = co_await failureOf([] { return readRestoreDesktopTopology("DISPLAY-GONE"); });
        const auto* screen = restoreErrorCase<WorkspaceRestoreError::TargetScreenNotFound>(gone);
        CO_ASSERT_TRUE(screen != nullptr);
        EXPECT_EQ(screen->displayIdentifier, "DISPLAY-GONE");
        EXPECT_EQ(screen->displayName, "");
        EXPECT_NE(WorkspaceRestoreError(*screen).errorDescription().find("Unknown display"), std::string::npos);

        // Displays sharing their Spaces are listed under one entry that names none of them.
        machine->setDisplaysHaveSeparateSpaces(false);
        auto shared = co_await failureOf([] { return readStashFullscreenTopology("DISPLAY-A"); });
        const auto* entry = restoreErrorCase<WorkspaceRestoreError::DisplaySpacesUnavailable>(shared);
        CO_ASSERT_TRUE(entry != nullptr);
        EXPECT_EQ(entry->subject, "DISPLAY-A");
        EXPECT_EQ(entry->displayName, "");
    });
}

TEST_F(WorkspaceRestoreDefines, AHungWindowServerTimesTheTopologyReadOut) {
    TestRuntime::run([this]() -> Task<void> {
        long warnings = loggedCount("operation: restore desktop topology");
        machine->windowServerPace().stall();
        auto start = ContinuousClock::now();
        auto error = co_await failureOf([] { return readRestoreDesktopTopology("DISPLAY-A"); });
        EXPECT_TRUE(isTimeout(error));
        EXPECT_EQ(ContinuousClock::now() - start, WorkspaceWindowServer::timeout);
        EXPECT_EQ(loggedCount("operation: restore desktop topology"), warnings + 1);
        machine->windowServerPace().release();

        auto handle = Concurrency::spawn(Concurrency::MainActor::shared(), []() -> Task<std::vector<std::string>> {
            (co_await Concurrency::currentTaskContext())->cancel();
            co_return co_await readStashFullscreenTopology("DISPLAY-A");
        });
        auto cancelled = co_await failureOf([&handle]() -> Task<void> { co_await handle.value(); });
        EXPECT_TRUE(isCancellation(cancelled));
    });
}

// The companion's answers for the logical-frame tests.
class CompanionLayout final : public WorkspaceEnvironmentProvider {
public:
    std::map<std::pair<CGWindowID, std::string>, CGRect> logicalFrames;
    std::map<std::string, CGSize> filledScreenSizes;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    Task<void> refreshLayoutState() override { co_return; }
    Task<void> beginLayoutRestore() override { co_return; }
    Task<void> endLayoutRestore() override { co_return; }
    std::optional<CGRect> logicalFrame(CGWindowID windowID, const std::string& spaceUUID) const override {
        auto found = logicalFrames.find({windowID, spaceUUID});
        return found == logicalFrames.end() ? std::nullopt : std::optional<CGRect>(found->second);
    }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string& displayIdentifier) const override {
        auto found = filledScreenSizes.find(displayIdentifier);
        return found == filledScreenSizes.end() ? std::nullopt : std::optional<CGSize>(found->second);
    }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override { co_return; }
};

// Puts the companion in the slot for one test.
class CompanionInstallation {
public:
    explicit CompanionInstallation(std::shared_ptr<CompanionLayout> companion)
        : previous_(WorkspaceEnvironment::provider()) {
        WorkspaceEnvironment::setProvider(std::move(companion));
    }
    ~CompanionInstallation() { WorkspaceEnvironment::setProvider(previous_); }

private:
    std::shared_ptr<WorkspaceEnvironmentProvider> previous_;
};

AXLiveWindowSnapshot liveWindow(CGWindowID windowID, std::optional<std::string> spaceUUID, bool filledScreen = false,
                                bool fullScreen = false) {
    AXLiveWindowSnapshot window;
    window.windowID = windowID;
    window.spaceUUID = std::move(spaceUUID);
    window.snapshot.frame = CGRectMake(10, 20, 1000, 800);
    window.snapshot.display.displayIdentifier = "DISPLAY-A";
    window.snapshot.isFilledScreen = filledScreen;
    window.snapshot.isFullScreen = fullScreen;
    window.title = "window " + std::to_string(windowID);
    return window;
}

TEST(WorkspaceRestoreDefinesLogicalFrames, FilledScreenFollowsTheCompanionsSizeAndLogicalFrame) {
    struct Case {
        const char* name;
        CGSize filledSize;
        std::optional<CGSize> logicalSize;
        bool wasFilled;
        bool filled;
    };
    const std::vector<Case> cases{
        {"near the size, no logical frame", CGSizeMake(1005, 795), std::nullopt, false, true},
        {"near the size, narrower logical frame", CGSizeMake(1005, 795), CGSizeMake(500, 800), false, true},
        {"near the size, same logical size", CGSizeMake(1005, 795), CGSizeMake(1000, 800), false, false},
        {"8 points off is not near", CGSizeMake(1008, 800), std::nullopt, false, false},
        {"already filled, no logical frame", CGSizeMake(1008, 800), std::nullopt, true, true},
        {"already filled, same logical size", CGSizeMake(1008, 800), CGSizeMake(1000, 800), true, false},
        {"already filled, shorter logical frame", CGSizeMake(1008, 800), CGSizeMake(1000, 700), true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto companion = std::make_shared<CompanionLayout>();
        companion->filledScreenSizes["DISPLAY-A"] = test.filledSize;
        if (test.logicalSize) {
            companion->logicalFrames[{7, "S1"}] = CGRect{CGPointMake(3, 4), *test.logicalSize};
        }
        CompanionInstallation installed(companion);
        auto resolved = resolveLogicalFrames({liveWindow(7, "S1", test.wasFilled)});
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved[0].snapshot.isFilledScreen, test.filled);
        EXPECT_EQ(resolved[0].snapshot.logicalFrame.has_value(), test.logicalSize.has_value());
        if (test.logicalSize) {
            EXPECT_EQ(resolved[0].snapshot.logicalFrame->value(), CGRect(CGPointMake(3, 4), *test.logicalSize));
        }
    }
}

TEST(WorkspaceRestoreDefinesLogicalFrames, KeepsOrderAndLeavesFullScreenAndDesktoplessWindowsAlone) {
    EXPECT_TRUE(resolveLogicalFrames({}).empty());

    auto companion = std::make_shared<CompanionLayout>();
    companion->filledScreenSizes["DISPLAY-A"] = CGSizeMake(1000, 800);
    companion->logicalFrames[{1, "S1"}] = CGRectMake(0, 0, 400, 300);
    companion->logicalFrames[{2, "S1"}] = CGRectMake(0, 0, 400, 300);
    CompanionInstallation installed(companion);

    auto stale = liveWindow(3, "S1", true);
    stale.snapshot.logicalFrame = Finite<CGRect>(CGRectMake(1, 1, 1, 1));
    auto fullScreen = liveWindow(2, "S1", true, true);
    auto desktopless = liveWindow(1, std::nullopt);
    auto resolved = resolveLogicalFrames({stale, fullScreen, desktopless});
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[0].windowID, 3u);
    EXPECT_FALSE(resolved[0].snapshot.logicalFrame.has_value()) << "the companion has none for it now";
    EXPECT_TRUE(resolved[0].snapshot.isFilledScreen);
    // A full-screen window gets its logical frame and keeps its flag.
    EXPECT_EQ(resolved[1].snapshot.logicalFrame->value(), CGRectMake(0, 0, 400, 300));
    EXPECT_TRUE(resolved[1].snapshot.isFilledScreen);
    // No desktop, no logical frame: a window the size of the filled screen counts as filling it.
    EXPECT_FALSE(resolved[2].snapshot.logicalFrame.has_value());
    EXPECT_TRUE(resolved[2].snapshot.isFilledScreen);
    EXPECT_EQ(resolved[2].title, desktopless.title);
}

// MARK: - Automation permission and preconditions

const char* systemEvents = "com.apple.systemevents";
const char* automationSettings = "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

class WorkspaceRestorePermission : public WorkspaceRestoreDefines {
protected:
    void setTrusted(bool trusted) {
        auto settings = machine->settings();
        settings.accessibilityTrusted = trusted;
        machine->setSettings(settings);
    }
    bool systemEventsOpenedInBackground() const {
        for (const auto& opening : machine->applicationOpenings()) {
            if (opening.path == "/System/Library/CoreServices/System Events.app") {
                return !opening.activates;
            }
        }
        return false;
    }
    template <class Operation> static Task<std::exception_ptr> failureOfSpawned(Operation operation, bool cancel) {
        auto handle = Concurrency::spawn(Concurrency::MainActor::shared(), std::move(operation));
        if (cancel) {
            handle.cancel();
        }
        co_return co_await failureOf([&handle]() -> Task<void> { co_await handle.value(); });
    }

    NSScriptedPresenter::Installation presenter;
};

TEST_F(WorkspaceRestorePermission, OpensSystemEventsInTheBackgroundAndWaitsForThePromptsAnswer) {
    TestRuntime::run([this]() -> Task<void> {
        EXPECT_FALSE(machine->processForBundleIdentifier(systemEvents));
        auto asking = Concurrency::spawn(Concurrency::MainActor::shared(), [] { return ensureAutomationPermission(); });
        co_await Concurrency::sleep(seconds(5));
        EXPECT_TRUE(systemEventsOpenedInBackground());
        EXPECT_EQ(machine->automation().waitingPromptCount(), 1u);
        EXPECT_FALSE(asking.isFinished()) << "the prompt holds the answer back";
        EXPECT_TRUE(machine->automation().answerPrompt(true));
        bool granted = co_await asking.value();
        EXPECT_TRUE(granted);

        // Granted and running: answered at once, no prompt, no second opening.
        auto openings = machine->applicationOpenings().size();
        bool again = co_await ensureAutomationPermission();
        EXPECT_TRUE(again);
        EXPECT_EQ(machine->applicationOpenings().size(), openings);
        EXPECT_EQ(machine->automation().prompts(), listOf<std::string>(systemEvents));
        EXPECT_TRUE(presenter->alerts().empty());
    });
}

TEST_F(WorkspaceRestorePermission, ADenialLogsTwoLinesAndShowsOneAlertWhoseFirstButtonOpensTheSettings) {
    struct Case {
        std::optional<std::string> button;
        std::optional<NSModalResponse> response;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases{{"Open System Settings", std::nullopt, {automationSettings}},
                                  {"Cancel", std::nullopt, {}},
                                  // Escape answers as the button it is the key of.
                                  {std::nullopt, NSAlertSecondButtonReturn, {}}};
    machine->automation().answerNextPrompt(false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button.value_or("Escape"));
        auto before = presenter->alerts().size();
        long checks = loggedCount("Workspace automation permission check failed status: -1743");
        long requests = loggedCount("Workspace automation permission request failed " +
                                    WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).description());
        auto urls = machine->openedURLs().size();
        if (test.button) {
            presenter->answerNextAlertWithButton(*test.button);
        } else {
            presenter->answerNextAlert(*test.response);
        }
        bool granted = TestRuntime::run([] { return ensureAutomationPermission(); });
        EXPECT_FALSE(granted);
        EXPECT_EQ(loggedCount("Workspace automation permission check failed status: -1743"), checks + 1);
        EXPECT_EQ(loggedCount("Workspace automation permission request failed " +
                              WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).description()),
                  requests + 1);
        ASSERT_EQ(presenter->alerts().size(), before + 1);
        const auto& alert = *presenter->alerts().back().alert;
        EXPECT_EQ(alert.messageText(),
                  WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).description());
        EXPECT_EQ(alert.informativeText(), "");
        EXPECT_EQ(alert.alertStyle(), NSAlertStyle::warning);
        ASSERT_EQ(alert.buttons().size(), 2u);
        EXPECT_EQ(alert.buttons()[0]->title(), "Open System Settings");
        EXPECT_EQ(alert.buttons()[0]->keyEquivalent(), "\r");
        EXPECT_EQ(alert.buttons()[1]->title(), "Cancel");
        EXPECT_EQ(alert.buttons()[1]->keyEquivalent(), "\x1b");
        auto opened = machine->openedURLs();
        EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(urls), opened.end()), test.opened);
    }
    // The first answer was kept: one prompt in all.
    EXPECT_EQ(machine->automation().prompts().size(), 1u);
}

TEST_F(WorkspaceRestorePermission, ACancelledRequestAnswersFalseAndShowsNothing) {
    TestRuntime::run([this]() -> Task<void> {
        auto early = co_await failureOfSpawned([] { return ensureAutomationPermission(); }, true);
        EXPECT_EQ(early, nullptr);
        EXPECT_TRUE(machine->applicationOpenings().empty()) << "cancelled before System Events was opened";

        // Cancelled while the prompt is up; the user then refuses.
        auto asking = Concurrency::spawn(Concurrency::MainActor::shared(), [] { return ensureAutomationPermission(); });
        co_await Concurrency::sleep(seconds(5));
        asking.cancel();
        EXPECT_TRUE(machine->automation().answerPrompt(false));
        bool granted = co_await asking.value();
        EXPECT_FALSE(granted);
        EXPECT_TRUE(presenter->alerts().empty());
        EXPECT_TRUE(machine->openedURLs().empty());
    });
}

TEST_F(WorkspaceRestorePermission, PreconditionsAreCheckedInOrder) {
    TestRuntime::run([this]() -> Task<void> {
        // Accessibility first: nothing else is touched.
        setTrusted(false);
        auto untrusted = co_await failureOf([] { return validateRestorePreconditions(); });
        try {
            std::rethrow_exception(untrusted);
        } catch (const WorkspaceDesktopManager::CreationError& error) {
            EXPECT_EQ(error, WorkspaceDesktopManager::CreationError::accessibilityPermissionMissing());
        } catch (...) {
            ADD_FAILURE() << "not the Accessibility error";
        }
        EXPECT_TRUE(machine->applicationOpenings().empty());
        EXPECT_EQ(machine->automation().checkCount(), 0u);
        setTrusted(true);

        machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::denied);
        presenter->answerNextAlertWithButton("Cancel");
        auto denied = co_await failureOf([] { return validateRestorePreconditions(); });
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::AutomationPermissionMissing>(denied), nullptr);
        EXPECT_EQ(presenter->alerts().size(), 1u);

        // Denied while the caller was cancelled: the cancellation, and no alert.
        auto cancelled = co_await failureOfSpawned([] { return validateRestorePreconditions(); }, true);
        EXPECT_TRUE(isCancellation(cancelled));
        EXPECT_EQ(presenter->alerts().size(), 1u);

        machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::granted);
        machine->setDisplaysHaveSeparateSpaces(false);
        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await Concurrency::sleep(seconds(1));
        auto shared = co_await failureOf([] { return validateRestorePreconditions(); });
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::SeparateSpacesDisabled>(shared), nullptr);

        machine->setDisplaysHaveSeparateSpaces(true);
        auto showing = co_await failureOf([] { return validateRestorePreconditions(); });
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::MissionControlAlreadyActive>(showing), nullptr);

        machine->closeMissionControl();
        co_await Concurrency::sleep(seconds(1));
        auto passed = co_await failureOf([] { return validateRestorePreconditions(); });
        EXPECT_EQ(passed, nullptr);
    });
}

} // namespace WorkspaceRestoreDefinesTests
