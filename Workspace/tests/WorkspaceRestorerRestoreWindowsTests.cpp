#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RestoreExecutionTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerRestoreWindowsTests {

using namespace Workspace;
using namespace RestoreExecutionTesting;
using Concurrency::Task;
using Severity = WorkspaceRestoreIssueSeverity;
using Step = ScriptedRestorer::Step;

bool isLaunchedWindowFailure(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const LaunchedWindowRestoreFailure&) {
        return true;
    } catch (...) {
    }
    return false;
}

class WorkspaceRestorerRestoreWindows : public ExecutionTest {
protected:
    // Display A showing desktop A1 with one window, display B showing B1 with one window.
    void makeTwoDisplays() {
        first = plannedWindow(11, "com.example.first", "A1", "DISPLAY-A");
        second = plannedWindow(21, "com.example.second", "B1", "DISPLAY-B");
        desktopA = desktopWith("DISPLAY-A", "A1", {first});
        desktopB = desktopWith("DISPLAY-B", "B1", {second});
        displayA = displayTask("DISPLAY-A", {desktopA}, {"A1", "A2", "A3"});
        displayB = displayTask("DISPLAY-B", {desktopB}, {"B1"});
        session = frozenSession({displayA, displayB});
    }

    std::exception_ptr restoreMembers() {
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = failureOf([&] { return scripted->restoreSessionMembers(session); });
            error = co_await std::move(failing);
        });
        return error;
    }

    PlannedWindow first, second;
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktopA, desktopB;
    std::shared_ptr<WorkspaceRestoreDisplayTask> displayA, displayB;
    std::shared_ptr<WorkspaceRestoreSession> session;
};

// MARK: - Displays

TEST_F(WorkspaceRestorerRestoreWindows, ASwitchThatDoesNotTakeBlocksOnlyItsDisplay) {
    makeTwoDisplays();
    // A's desktop is not shown and must be laid out, so it is switched to; the switch is not verified.
    desktopA = desktopWith("DISPLAY-A", "A2", {first});
    desktopA->requiresLayoutRestore = true;
    displayA = displayTask("DISPLAY-A", {desktopA}, {"A1", "A2", "A3"});
    session = frozenSession({displayA, displayB});
    runtime->switchAnswers["A2"] = false;
    auto warningsBefore = countOf({"Workspace restore desktop switch verification failed", "targetSpaceUUID: A2"});

    EXPECT_EQ(restoreMembers(), nullptr);

    EXPECT_TRUE(displayA->isBlocked);
    auto blocked = issuesOf(*desktopA, Severity::error);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].code, WorkspaceRestoreIssueCode::spaceSwitchFailed);
    EXPECT_EQ(blocked[0].outcome, WorkspaceRestoreIssueOutcome::blocked);
    EXPECT_TRUE(desktopA->result.plans.empty());
    EXPECT_EQ(countOf({"Workspace restore desktop switch verification failed", "targetSpaceUUID: A2"}) -
                  warningsBefore,
              1);
    // B went on to its end.
    EXPECT_FALSE(displayB->isBlocked);
    EXPECT_TRUE(desktopB->bindingResult.issues.empty());
    EXPECT_TRUE(desktopB->membersRestored);
    EXPECT_EQ(desktopB->result.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(session->executedWindows.contains(21));
    EXPECT_TRUE(session->needsWindowStateRefresh);
    EXPECT_TRUE(progress->displayPhases().empty());
}

TEST_F(WorkspaceRestorerRestoreWindows, ALaunchedWindowFailureCancelsAndAwaitsTheOtherDisplay) {
    makeTwoDisplays();
    scripted->scripts[first.saved.uuid] = {Step::launchedFailure, Concurrency::milliseconds(100)};
    scripted->scripts[second.saved.uuid] = {Step::waitUntilCancelled, {}};

    auto error = restoreMembers();

    // The cause leaves, unwrapped.
    const auto* cause = restoreErrorCase<WorkspaceRestoreError::MoveFailed>(error);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->reason, "gone");
    ASSERT_EQ(scripted->calls.size(), 2u);
    const auto& waiting = scripted->calls[0].snapshotUUID == second.saved.uuid ? scripted->calls[0] : scripted->calls[1];
    EXPECT_TRUE(waiting.sawCancellation);
    EXPECT_EQ(waiting.end - waiting.start, Concurrency::milliseconds(100));
    EXPECT_FALSE(displayA->isBlocked);
    EXPECT_FALSE(displayB->isBlocked);
    EXPECT_TRUE(desktopA->bindingResult.issues.empty());
    EXPECT_TRUE(desktopB->bindingResult.issues.empty());
    EXPECT_TRUE(session->applicationQueue->activeKeys().empty());
    EXPECT_TRUE(progress->displayPhases().empty());
}

TEST_F(WorkspaceRestorerRestoreWindows, ACancellationInsideAStageEndsAsCancelledWithNothingRecorded) {
    makeTwoDisplays();
    scripted->scripts[first.saved.uuid] = {Step::waitUntilCancelled, {}};
    auto cancelledBefore = countOf({"Workspace restore stage cancelled", "stage: restoreDesktopMembers"});
    std::exception_ptr error;
    run([&]() -> Task<void> {
        auto sequence = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto restoring = scripted->restoreDisplayMembers(displayA, session);
            co_await std::move(restoring);
        });
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        EXPECT_EQ(progress->displayPhases().at("DISPLAY-A"), WorkspaceRestoreProgress::Phase::restoring);
        sequence.cancel();
        auto waiting = failureOf([&]() -> Task<void> { co_await sequence.value(); });
        error = co_await std::move(waiting);
    });
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::Cancelled>(error), nullptr);
    EXPECT_EQ(countOf({"Workspace restore stage cancelled", "stage: restoreDesktopMembers"}) - cancelledBefore, 1);
    EXPECT_FALSE(displayA->isBlocked);
    EXPECT_TRUE(desktopA->bindingResult.issues.empty());
    EXPECT_TRUE(progress->displayPhases().empty());
}

TEST_F(WorkspaceRestorerRestoreWindows, AWarnedWindowFailureBlocksTheDesktopsAfterIt) {
    // Three desktops; the second's window never holds its frame.
    auto one = plannedWindow(11, "com.example.one", "A1", "DISPLAY-A");
    auto two = plannedWindow(12, "com.example.two", "A2", "DISPLAY-A");
    auto three = plannedWindow(13, "com.example.three", "A3", "DISPLAY-A");
    auto firstDesktop = desktopWith("DISPLAY-A", "A1", {one});
    auto secondDesktop = desktopWith("DISPLAY-A", "A2", {two});
    auto thirdDesktop = desktopWith("DISPLAY-A", "A3", {three});
    secondDesktop->requiresLayoutRestore = true;
    secondDesktop->requiresFrameStability = true;
    auto display = displayTask("DISPLAY-A", {firstDesktop, secondDesktop, thirdDesktop}, {"A1", "A2", "A3"});
    auto session = frozenSession({display});
    runtime->onRestoreRead = [&](int read) {
        for (auto& window : runtime->windows) {
            if (window.windowID == 12) {
                window.snapshot.frame = CGRectMake(10 + 5 * read, 20, 300, 200);
            }
        }
    };
    auto blockedBefore = countOf({"Workspace restore display blocked", "display: DISPLAY-A"});

    std::exception_ptr error;
    run([&]() -> Task<void> {
        auto failing = failureOf([&] { return scripted->restoreSessionMembers(session); });
        error = co_await std::move(failing);
    });

    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(display->isBlocked);
    // The first desktop stays restored.
    EXPECT_TRUE(firstDesktop->bindingResult.issues.empty());
    EXPECT_EQ(firstDesktop->result.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(firstDesktop->membersRestored);
    // The second keeps its window warning and no display issue.
    auto warned = issuesOf(*secondDesktop, Severity::warning);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].code, WorkspaceRestoreIssueCode::frameFailed);
    EXPECT_EQ(warned[0].snapshotUUID, two.saved.uuid);
    EXPECT_TRUE(issuesOf(*secondDesktop, Severity::error).empty());
    EXPECT_EQ(secondDesktop->result.status, WorkspaceRestoreResultStatus::partiallyCompleted);
    EXPECT_FALSE(secondDesktop->membersRestored);
    // The third was never visited and carries the display's block.
    EXPECT_TRUE(thirdDesktop->result.plans.empty());
    EXPECT_FALSE(session->executedWindows.contains(13));
    auto blocked = issuesOf(*thirdDesktop, Severity::error);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].code, WorkspaceRestoreIssueCode::frameFailed);
    EXPECT_EQ(blocked[0].outcome, WorkspaceRestoreIssueOutcome::blocked);
    EXPECT_EQ(countOf({"Workspace restore display blocked", "display: DISPLAY-A"}) - blockedBefore, 1);
    EXPECT_TRUE(progress->displayPhases().empty());
}

TEST_F(WorkspaceRestorerRestoreWindows, AWarnedFailureOnTheLastDesktopBlocksNothingMore) {
    auto only = plannedWindow(11, "com.example.one", "A1", "DISPLAY-A");
    auto desktop = desktopWith("DISPLAY-A", "A1", {only});
    desktop->requiresFrameStability = true;
    desktop->requiresLayoutRestore = true;
    auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
    auto session = frozenSession({display});
    runtime->onRestoreRead = [&](int read) { runtime->windows[0].snapshot.frame = CGRectMake(10 + 5 * read, 20, 300, 200); };
    auto blockedBefore = countOf({"Workspace restore display blocked"});
    run([&]() -> Task<void> {
        auto restoring = scripted->restoreDisplayMembers(display, session);
        co_await std::move(restoring);
    });
    EXPECT_TRUE(display->isBlocked);
    EXPECT_EQ(issuesOf(*desktop, Severity::warning).size(), 1u);
    EXPECT_TRUE(issuesOf(*desktop, Severity::error).empty());
    EXPECT_EQ(countOf({"Workspace restore display blocked"}), blockedBefore);
}

// MARK: - Switching

TEST_F(WorkspaceRestorerRestoreWindows, SwitchesOnlyWhenNoScreenShowsTheTarget) {
    struct Case {
        const char* name;
        std::optional<std::string> target;
        bool verified;
        std::vector<std::string> switches;
        bool fails;
    };
    const Case cases[] = {
        {"shown on the other screen", "B1", true, {}, false},
        {"no resolution", std::nullopt, true, {}, false},
        {"verified", "A2", true, {"A2"}, false},
        {"unverified", "A3", false, {"A3"}, true},
    };
    auto display = displayTask("DISPLAY-A", {}, {"A1", "A2", "A3"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->switches.clear();
        runtime->shownSpaces = {"A1", "B1"};
        if (c.target) {
            runtime->switchAnswers[*c.target] = c.verified;
        }
        auto desktop = desktopTask("DISPLAY-A", c.target);
        auto warningsBefore = countOf({"Workspace restore desktop switch verification failed"});
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = failureOf([&] { return scripted->switchToRestoreDesktop(desktop, display); });
            error = co_await std::move(failing);
        });
        EXPECT_EQ(runtime->switches, c.switches);
        EXPECT_EQ(countOf({"Workspace restore desktop switch verification failed"}) - warningsBefore, c.fails ? 1 : 0);
        const auto* failed = restoreErrorCase<WorkspaceRestoreError::SpaceSwitchFailed>(error);
        EXPECT_EQ(failed != nullptr, c.fails);
        if (failed) {
            EXPECT_EQ(failed->spaceUUID, "A3");
            EXPECT_EQ(failed->displayName, "");
        }
    }
}

TEST_F(WorkspaceRestorerRestoreWindows, TwoDisplaysSwitchOneAfterTheOtherAndAWaitingSwitchStaysACancellation) {
    runtime->switchDuration = Concurrency::milliseconds(300);
    auto display = displayTask("DISPLAY-A", {}, {"A1", "A2", "A3"});
    auto other = displayTask("DISPLAY-B", {}, {"B1"});
    runtime->topologies["DISPLAY-B"] = {"B1", "B2"};
    other->expectedSpaceUUIDs = {"B1", "B2"};
    run([&]() -> Task<void> {
        auto switchA = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto switching = scripted->switchToRestoreDesktop(desktopTask("DISPLAY-A", "A2"), display);
            co_await std::move(switching);
        });
        auto switchB = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto switching = scripted->switchToRestoreDesktop(desktopTask("DISPLAY-B", "B2"), other);
            co_await std::move(switching);
        });
        co_await switchA.value();
        co_await switchB.value();
        EXPECT_EQ(runtime->mostActiveSwitches, 1);
        EXPECT_EQ(runtime->switches, (std::vector<std::string>{"A2", "B2"}));

        // A switch cancelled while it waits for the key is a cancellation, not a failed switch.
        auto holder = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto switching = scripted->switchToRestoreDesktop(desktopTask("DISPLAY-A", "A3"), display);
            co_await std::move(switching);
        });
        auto waiter = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto switching = scripted->switchToRestoreDesktop(desktopTask("DISPLAY-A", "A1-other"), display);
            co_await std::move(switching);
        });
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_EQ(runtime->spaceSwitchQueue->waitersByKey().count("space-switch"), 1u);
        waiter.cancel();
        auto waiting = failureOf([&]() -> Task<void> { co_await waiter.value(); });
        EXPECT_TRUE(isCancellation(co_await std::move(waiting)));
        co_await holder.value();
    });
    EXPECT_TRUE(runtime->spaceSwitchQueue->activeKeys().empty());
}

// MARK: - Applications

TEST_F(WorkspaceRestorerRestoreWindows, OneApplicationsWindowsOnTwoDisplaysTakeTurns) {
    auto onA = plannedWindow(11, "com.example.shared", "A1", "DISPLAY-A");
    auto onB = plannedWindow(21, "com.example.shared", "B1", "DISPLAY-B");
    auto other = plannedWindow(12, "com.example.other", "A1", "DISPLAY-A");
    auto desktopA = desktopWith("DISPLAY-A", "A1", {onA, other});
    auto desktopB = desktopWith("DISPLAY-B", "B1", {onB});
    auto session = frozenSession({displayTask("DISPLAY-A", {desktopA}, {"A1", "A2", "A3"}),
                                  displayTask("DISPLAY-B", {desktopB}, {"B1"})});
    for (const auto* window : {&onA, &onB, &other}) {
        scripted->scripts[window->saved.uuid] = {Step::complete, Concurrency::milliseconds(100)};
    }
    auto waitingBefore = countOf({"Workspace restore member waiting for application queue",
                                  "applicationKey: com.example.shared"});
    run([&]() -> Task<void> {
        auto restoring = scripted->restoreSessionMembers(session);
        co_await std::move(restoring);
    });
    std::map<Foundation::UUID, ScriptedRestorer::Call> calls;
    for (const auto& call : scripted->calls) {
        calls[call.snapshotUUID] = call;
    }
    ASSERT_EQ(calls.size(), 3u);
    // The shared application's windows ran one after the other; the other application ran beside them.
    bool aFirst = !calls[onA.saved.uuid].didWait;
    const auto& firstShared = calls[aFirst ? onA.saved.uuid : onB.saved.uuid];
    const auto& secondShared = calls[aFirst ? onB.saved.uuid : onA.saved.uuid];
    EXPECT_FALSE(firstShared.didWait);
    EXPECT_TRUE(secondShared.didWait);
    EXPECT_GE(secondShared.start, firstShared.end);
    EXPECT_FALSE(calls[other.saved.uuid].didWait);
    EXPECT_EQ(calls[other.saved.uuid].start, firstShared.start);
    EXPECT_EQ(countOf({"Workspace restore member waiting for application queue",
                       "applicationKey: com.example.shared"}) - waitingBefore,
              1);
    EXPECT_TRUE(desktopA->membersRestored);
    EXPECT_TRUE(desktopB->membersRestored);
    EXPECT_TRUE(session->applicationQueue->activeKeys().empty());
}

TEST_F(WorkspaceRestorerRestoreWindows, MembersStopAtABlockedDisplayAndAThrowingChildLeavesEveryKeyFree) {
    auto a1 = plannedWindow(11, "com.example.a", "A1", "DISPLAY-A");
    auto a2 = plannedWindow(12, "com.example.a", "A1", "DISPLAY-A");
    auto b1 = plannedWindow(13, "com.example.b", "A1", "DISPLAY-A");
    auto b2 = plannedWindow(14, "com.example.b", "A1", "DISPLAY-A");
    // A window without a known application is keyed by its saved window alone.
    auto unknown = plannedWindow(15, "", "A1", "DISPLAY-A");
    auto desktop = desktopWith("DISPLAY-A", "A1", {a1, a2, b1, b2, unknown});
    auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
    auto session = frozenSession({display});
    scripted->scripts[a1.saved.uuid] = {Step::blockDisplay, Concurrency::milliseconds(50)};
    scripted->scripts[b1.saved.uuid] = {Step::complete, Concurrency::milliseconds(100)};
    run([&]() -> Task<void> {
        auto restoring = scripted->restoreDesktopMembers(desktop, display, session);
        co_await std::move(restoring);
    });
    // The window running when the display was blocked finished; no application started another.
    std::vector<Foundation::UUID> started;
    for (const auto& call : scripted->calls) {
        started.push_back(call.snapshotUUID);
    }
    EXPECT_EQ(started, (std::vector<Foundation::UUID>{a1.saved.uuid, b1.saved.uuid, unknown.saved.uuid}));

    // A launched-window failure in one application while another waits for its key.
    auto c1 = plannedWindow(31, "com.example.c", "A1", "DISPLAY-A");
    auto c2 = plannedWindow(32, "com.example.c", "A2", "DISPLAY-A");
    auto d1 = plannedWindow(33, "com.example.d", "A1", "DISPLAY-A");
    auto failing = desktopWith("DISPLAY-A", "A1", {c1, d1});
    auto waiting = desktopWith("DISPLAY-A", "A2", {c2});
    auto freshDisplay = displayTask("DISPLAY-A", {failing, waiting}, {"A1", "A2", "A3"});
    auto freshSession = frozenSession({freshDisplay});
    scripted->scripts[c1.saved.uuid] = {Step::complete, Concurrency::milliseconds(200)};
    scripted->scripts[d1.saved.uuid] = {Step::launchedFailure, Concurrency::milliseconds(100)};
    std::exception_ptr error;
    run([&]() -> Task<void> {
        auto thrown = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<std::exception_ptr> {
            co_return co_await failureOf(
                [&] { return scripted->restoreDesktopMembers(failing, freshDisplay, freshSession); });
        });
        auto other = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            auto restoring = scripted->restoreDesktopMembers(waiting, freshDisplay, freshSession);
            co_await std::move(restoring);
        });
        error = co_await thrown.value();
        co_await other.value();
    });
    EXPECT_TRUE(isLaunchedWindowFailure(error));
    EXPECT_TRUE(freshSession->applicationQueue->activeKeys().empty());
    EXPECT_TRUE(freshSession->applicationQueue->waitersByKey().empty());
    // The other desktop's window got the key once the cancelled one gave it back.
    EXPECT_FALSE(freshSession->executedWindows.contains(31));
    EXPECT_TRUE(freshSession->executedWindows.contains(32));
}

// MARK: - Settling a desktop

TEST_F(WorkspaceRestorerRestoreWindows, TheResultFollowsTheLayoutOrderAndItsIssues) {
    struct Case {
        const char* name;
        // Which of the three saved windows get restored, and which may stay missing.
        std::vector<int> restored;
        std::vector<int> allowedMissing;
        std::vector<Severity> issues;
        bool membersRestored;
        WorkspaceRestoreResultStatus status;
    };
    using S = WorkspaceRestoreResultStatus;
    const Case cases[] = {
        {"all restored", {0, 1, 2}, {}, {}, true, S::completed},
        {"missing but allowed, success issue", {0, 1}, {2}, {Severity::success}, true, S::completed},
        {"one missing", {0, 1}, {}, {}, false, S::partiallyCompleted},
        {"one warning", {0, 1, 2}, {}, {Severity::warning}, false, S::partiallyCompleted},
        // Only warnings and nothing restored still reads partially completed.
        {"warning, nothing restored", {}, {0, 1, 2}, {Severity::warning}, false, S::partiallyCompleted},
        {"error, nothing restored", {}, {0, 1, 2}, {Severity::error}, false, S::warning},
        {"error, one restored", {1}, {0, 2}, {Severity::error}, false, S::partiallyCompleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlannedWindow> windows{plannedWindow(41, "com.example.x", "A1", "DISPLAY-A"),
                                           plannedWindow(42, "com.example.y", "A1", "DISPLAY-A"),
                                           plannedWindow(43, "com.example.z", "A1", "DISPLAY-A")};
        auto desktop = desktopWith("DISPLAY-A", "A1", windows);
        desktop->windowActions.clear();
        for (auto index : c.restored) {
            // Later windows finish first: the result still follows the layout.
            scripted->scripts[windows[index].saved.uuid] = {Step::complete, Concurrency::milliseconds(100 - 10 * index)};
            desktop->windowActions.push_back(
                {WorkspacePlannedWindowAction::existing(windows[index].plan, windows[index].live)});
        }
        for (auto index : c.allowedMissing) {
            desktop->allowedMissingSnapshotIDs.insert(windows[index].saved.uuid);
        }
        for (auto severity : c.issues) {
            desktop->bindingResult.issues.emplace_back(severity, WorkspaceRestoreIssueCode::moveFailed,
                                                       WorkspaceRestoreIssueOutcome::failed);
        }
        // A plan left from elsewhere, for a window not on this layout, is dropped.
        desktop->result.plans.push_back(planFor(Foundation::UUID(), 99));
        auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
        auto session = frozenSession({display});
        run([&]() -> Task<void> {
            auto restoring = scripted->restoreDesktopMembers(desktop, display, session);
            co_await std::move(restoring);
        });
        std::vector<CGWindowID> expectedIDs;
        for (auto index : std::vector<int>{0, 1, 2}) {
            if (std::find(c.restored.begin(), c.restored.end(), index) != c.restored.end()) {
                expectedIDs.push_back(windows[index].plan.liveWindowID);
            }
        }
        EXPECT_EQ(desktop->result.restoredWindowIDs, expectedIDs);
        ASSERT_EQ(desktop->result.plans.size(), expectedIDs.size());
        EXPECT_EQ(desktop->membersRestored, c.membersRestored);
        EXPECT_EQ(desktop->result.status, c.status);
        EXPECT_TRUE(desktop->result.shouldRestoreBSPTree);
    }
}

TEST_F(WorkspaceRestorerRestoreWindows, ReusedWindowsComeFromThePlanOrAFreshReadAndTheRegistryKeepsOthers) {
    // A mapping of another profile's window, which no window of this desktop names.
    auto otherProfile = Foundation::UUID();
    auto kept = liveWindow(77, 77, "A2");
    registry->replaceWindowIDs(otherProfile, {{Foundation::UUID(), 77}}, {kept});
    ASSERT_EQ(registry->windowIDs(otherProfile).size(), 1u);

    auto reused = plannedWindow(51, "com.example.reused", "A1", "DISPLAY-A");
    struct Case {
        const char* name;
        bool launchOnly;
        bool refresh;
        int reads;
    };
    const Case cases[] = {
        {"launches only", true, false, 0},
        {"from the plan's windows", false, false, 0},
        {"read again after a switch", false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = desktopWith("DISPLAY-A", "A1", {reused});
        if (c.launchOnly) {
            desktop->windowActions = {{WorkspacePlannedWindowAction::launch(
                reused.saved, WorkspaceWindowLaunchMethod::launchApplication())}};
        }
        auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
        auto session = frozenSession({display});
        session->needsWindowStateRefresh = c.refresh;
        runtime->readCount = 0;
        run([&]() -> Task<void> {
            auto restoring = scripted->restoreDesktopMembers(desktop, display, session);
            co_await std::move(restoring);
        });
        EXPECT_EQ(runtime->readCount, c.reads);
        EXPECT_EQ(registry->windowIDs(otherProfile).size(), 1u);
        EXPECT_EQ(session->executedWindows.contains(51), !c.launchOnly);
    }
}

// MARK: - Frame settling

TEST_F(WorkspaceRestorerRestoreWindows, FramesSettleWithinAPointOverTwoComparisons) {
    enum class Ends { settled, frameFailed, minimizeFailed };
    struct Case {
        const char* name;
        bool requiresStability;
        // The window's x offset from its target at each read (from 1).
        std::function<double(int)> offset;
        CGSize size;
        bool planMinimized;
        int reads;
        Ends ends;
    };
    const CGSize planned{300, 200};
    const Case cases[] = {
        {"in place, no stability needed", false, [](int) { return 1.9; }, planned, false, 1, Ends::settled},
        {"2 points off polls on", false, [](int) { return 2.0; }, planned, false, 3, Ends::settled},
        {"clamped size polls on", false, [](int) { return 0.0; }, CGSize{280, 200}, false, 3, Ends::settled},
        {"still, stability needed", true, [](int) { return 0.0; }, planned, false, 3, Ends::settled},
        {"moves 1.0 each read", true, [](int read) { return 1.0 * read; }, planned, false, 3, Ends::settled},
        {"moves 1.01 each read", true, [](int read) { return 1.01 * read; }, planned, false, 21, Ends::frameFailed},
        {"moves late once", true, [](int read) { return read >= 3 ? 40.0 : 0.0; }, planned, false, 5,
         Ends::settled},
        {"holds still only at the last read", true, [](int read) { return read >= 20 ? 200.0 : 3.0 * read; },
         planned, false, 21, Ends::frameFailed},
        {"stays unminimized", false, [](int) { return 0.0; }, planned, true, 21, Ends::minimizeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = plannedWindow(61, "com.example.frames", "A1", "DISPLAY-A");
        window.plan.isMinimized = c.planMinimized;
        auto desktop = desktopWith("DISPLAY-A", "A1", {window});
        desktop->result.plans = {window.plan};
        desktop->result.restoredWindowIDs = {61};
        desktop->requiresFrameStability = c.requiresStability;
        auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
        runtime->windows = {window.live};
        runtime->readCount = 0;
        runtime->onRestoreRead = [&](int read) {
            runtime->windows[0].snapshot.frame = CGRectMake(10 + c.offset(read), 20, c.size.width, c.size.height);
        };
        auto timedOutBefore = countOf({"Workspace restore frame stability timed out"});
        std::exception_ptr error;
        Concurrency::Duration elapsed{};
        run([&]() -> Task<void> {
            auto start = Concurrency::ContinuousClock::now();
            auto failing = failureOf([&] { return scripted->waitForRestoreDesktopFrames(desktop, display); });
            error = co_await std::move(failing);
            elapsed = Concurrency::ContinuousClock::now() - start;
        });
        EXPECT_EQ(runtime->readCount, c.reads);
        EXPECT_EQ(elapsed, Concurrency::milliseconds(100) * (c.reads - 1));
        EXPECT_EQ(countOf({"Workspace restore frame stability timed out"}) - timedOutBefore,
                  c.ends == Ends::settled ? 0 : 1);
        const auto* frame = restoreErrorCase<WorkspaceRestoreError::FrameFailed>(error);
        EXPECT_EQ(frame != nullptr, c.ends == Ends::frameFailed);
        if (frame) {
            EXPECT_EQ(frame->windowID, 61u);
            EXPECT_EQ(frame->appName, "");
        }
        EXPECT_EQ(restoreErrorCase<WorkspaceRestoreError::MinimizeFailed>(error) != nullptr,
                  c.ends == Ends::minimizeFailed);
    }
}

TEST_F(WorkspaceRestorerRestoreWindows, AWindowOnAnotherDesktopFailsItsMove) {
    auto window = plannedWindow(62, "com.example.moved", "A2", "DISPLAY-A");
    auto desktop = desktopWith("DISPLAY-A", "A1", {window});
    desktop->result.plans = {window.plan};
    desktop->result.restoredWindowIDs = {62};
    auto display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
    runtime->windows = {window.live};
    auto empty = desktopWith("DISPLAY-A", "A1", {});
    std::exception_ptr error;
    run([&]() -> Task<void> {
        // No plans: nothing is read.
        auto none = scripted->waitForRestoreDesktopFrames(empty, display);
        co_await std::move(none);
        EXPECT_EQ(runtime->readCount, 0);
        auto failing = failureOf([&] { return scripted->waitForRestoreDesktopFrames(desktop, display); });
        error = co_await std::move(failing);
    });
    const auto* moved = restoreErrorCase<WorkspaceRestoreError::MoveFailed>(error);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->reason, "A1");
}

} // namespace WorkspaceRestorerRestoreWindowsTests
