/*
 * Runs the stages of a workspace restore one at a time against a simulated Mac: the topology
 * check, desktop clean-up, verification of restored windows, the choice of visible desktops and
 * the final focus. Tests build display and desktop tasks by hand, change the machine, await one
 * stage inside `run`, then compare the task objects, the machine's state and the log with what is
 * expected. Stages that may throw go through `failureOf`, which hands the exception back as a
 * value. Where a test needs a window snapshot, `capture` or its full-screen variant has to be
 * awaited before `capturedWindow` is asked for one.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RestoreSystemTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerSystemTests {

using namespace Workspace;
using namespace RestoreSystemTesting;
using RestoreTesting::countOf;
using RestoreTesting::desktopTask;
using RestoreTesting::displayTask;
using RestoreTesting::failureOf;
using RestoreTesting::linesWith;
using RestoreTesting::planFor;
using LiveCaptureTesting::listOf;
using Concurrency::seconds;
using Concurrency::Task;

// MARK: - Topology

class ValidateRestoreTopologyOnSystemRuntime : public SystemRestorerTest {};

// Only ordinary desktops make a display's topology: a full-screen Space more changes nothing, while a desktop
// added or removed, another order or a display gone stops the restore there.
TEST_F(ValidateRestoreTopologyOnSystemRuntime, FullScreenSpacesDoNotCountButDesktopsAndDisplaysDo) {
    // `expected` is the desktop order recorded for the display, which validation compares with the
    // machine. `severity` is read only when `passes` is false, so the passing rows leave it
    // value-initialised.
    struct Case {
        const char* name;
        std::function<void(Simulator::Machine&)> change;
        std::vector<std::string> expected;
        bool passes;
        WorkspaceRestoreIssueSeverity severity;
    };
    // Goes onto display 1, the same display that the "a desktop added" row extends with a default
    // spec. The two rows differ only in the kind of Space, so it is the kind that makes one pass
    // and the other fail.
    auto fullScreenSpace = [](Simulator::Machine& mac) {
        Simulator::SpaceSpec spec;
        spec.type = 4;
        mac.addSpace(1, spec);
    };
    const std::vector<std::string> asRecorded{"SPACE-A1", "SPACE-A2", "SPACE-A3"};
    // Changes are not undone between rows, so the order matters. The reordered row runs while the
    // display still has its three recorded desktops, which leaves the order as the sole
    // difference. The disconnected row comes last because it takes the display away; by then a
    // desktop has been added too, and the expected warning instead of an error shows that the
    // missing display is what gets reported.
    std::vector<Case> cases{
        {"as recorded", [](auto&) {}, asRecorded, true, {}},
        {"an extra full-screen Space", fullScreenSpace, asRecorded, true, {}},
        {"reordered", [](auto&) {}, {"SPACE-A2", "SPACE-A1", "SPACE-A3"}, false,
         WorkspaceRestoreIssueSeverity::error},
        {"a desktop added", [](Simulator::Machine& mac) { mac.addSpace(1); }, asRecorded, false,
         WorkspaceRestoreIssueSeverity::error},
        {"disconnected", [](Simulator::Machine& mac) { mac.disconnectDisplay(1); }, asRecorded, false,
         WorkspaceRestoreIssueSeverity::warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*machine);
        auto display = displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "SPACE-A1")}, c.expected);
        std::exception_ptr error;
        run([&]() -> Task<void> {
            // A null result means validation passed. Otherwise the exception is kept in `error`,
            // because the blocking step below needs the very same one to work out the issue's
            // severity.
            auto validating = failureOf([&] { return restorer->validateRestoreTopology(display); });
            error = co_await std::move(validating);
        });
        EXPECT_EQ(error == nullptr, c.passes);
        if (c.passes) {
            continue;
        }
        // Blocking turns the exception into an issue on the display's desktop task. The display
        // ends up blocked for a warning as well as for an error; the difference lies in the
        // outcome, where a warning goes with `failed` and an error with `blocked`.
        restorer->blockRestoreDisplay(*display, error);
        EXPECT_TRUE(display->isBlocked);
        const auto& issues = display->desktops[0]->bindingResult.issues;
        // One issue, because the display holds one desktop task, even though three desktops are
        // recorded in its topology.
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].severity, c.severity);
        EXPECT_EQ(issues[0].outcome, c.severity == WorkspaceRestoreIssueSeverity::warning
                                         ? WorkspaceRestoreIssueOutcome::failed
                                         : WorkspaceRestoreIssueOutcome::blocked);
    }
}

// MARK: - Clean-up

class CleanRestoreDesktopOnSystemRuntime : public SystemRestorerTest {
protected:
    // Clean-up is called directly, so the state it starts from is set by hand. `desktop` is shared
    // with `display` and through it with `session`: a test can fill `desktop->cleanupWindows`
    // later and read `didClean` from the same object.
    CleanRestoreDesktopOnSystemRuntime() {
        desktop = desktopTask("DISPLAY-A", "SPACE-A1", {WorkspaceTesting::window("com.example.editor")});
        display = displayTask("DISPLAY-A", {desktop}, {"SPACE-A1", "SPACE-A2", "SPACE-A3"});
        session = makeSession({display});
        session->planFrozen = true;
    }

    // Gives back the exception that ended the stage, or null if it finished, so a test can let the
    // coroutine go on after a failure and look at the error later.
    Task<std::exception_ptr> clean() {
        auto failing = failureOf([this] { return restorer->cleanRestoreDesktop(desktop, display, session); });
        co_return co_await std::move(failing);
    }
    // Asks the machine and not a captured snapshot, since a snapshot taken before clean-up would
    // still show the old state.
    bool isMinimized(const std::string& title) const { return machine->window(window(title))->minimized; }

    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
    std::shared_ptr<WorkspaceRestoreSession> session;
};

// Both windows are on the clean-up list, yet just one may be minimised. The viewer is on {A1} and
// goes; the front window is on {A1, A2}, and minimising it would take it away from A2 as well.
// Leaving it alone is not a failure: the desktop still counts as cleaned and no issue is recorded.
TEST_F(CleanRestoreDesktopOnSystemRuntime, MinimisesAStrayWindowThatIsOnlyOnTheDesktop) {
    // The editor's front window is on A2 as well by now; the viewer only on A1.
    machine->setWindowSpaces(window("Front"), {spaceNamed("SPACE-A1"), spaceNamed("SPACE-A2")});
    std::exception_ptr error;
    run([&]() -> Task<void> {
        co_await capture();
        desktop->cleanupWindows = listOf<AXLiveWindowSnapshot>(capturedWindow("Viewer"), capturedWindow("Front"));
        auto cleaning = clean();
        error = co_await std::move(cleaning);
    });
    EXPECT_FALSE(error);
    EXPECT_TRUE(isMinimized("Viewer"));
    EXPECT_FALSE(isMinimized("Front"));
    EXPECT_TRUE(desktop->didClean);
    EXPECT_TRUE(desktop->bindingResult.issues.empty());
}

// The window server answers slowly; the viewer is claimed while its Space read is under way.
TEST_F(CleanRestoreDesktopOnSystemRuntime, AWindowClaimedWhileItsSpaceReadWasPendingIsNotMinimised) {
    auto viewer = window("Viewer");
    std::exception_ptr error;
    run([&]() -> Task<void> {
        co_await capture();
        desktop->cleanupWindows = listOf<AXLiveWindowSnapshot>(capturedWindow("Viewer"));
        // The window's own read is the last before the Space read: from there every window-server call is slow.
        collector->afterRefresh = [this, viewer] {
            // With a delay of 300 ms and a claim after 100 ms, the claim lands while the Space
            // read is still waiting. Clean-up therefore has to look at claims again after the
            // read; a check made only before it would still see the window as free and minimise
            // it.
            machine->windowServerPace().setDelay(Concurrency::milliseconds(300));
            // Spawned and not awaited, so that the hook returns at once and the claim runs while
            // clean-up is suspended in its read.
            Concurrency::spawn(Concurrency::MainActor::shared(), [this, viewer]() -> Task<void> {
                co_await Concurrency::sleep(Concurrency::milliseconds(100));
                auto granted = registry->claim(viewer, profile.id, Foundation::UUID(),
                                               WorkspaceWindowIDRegistry::ClaimPolicy::ifAvailable);
                // The claim is entered in the session as well as in the registry, under a fresh
                // UUID, as a claim for some other saved window would be.
                session->windowClaims.insert_or_assign(Foundation::UUID(), WorkspaceRestoreWindowClaim{*granted});
            });
        };
        auto cleaning = clean();
        error = co_await std::move(cleaning);
        // The hook is removed before the delay is reset; a later refresh would otherwise slow the
        // window server down again and try for a second claim.
        collector->afterRefresh = nullptr;
        machine->windowServerPace().setDelay(Concurrency::Duration::zero());
    });
    EXPECT_FALSE(error);
    // Proves that the spawned claim really happened, so the window was spared because of it. A
    // claimed window is skipped without failing the stage, which is why `didClean` is still
    // expected to be true.
    EXPECT_EQ(session->windowClaims.size(), 1u);
    EXPECT_FALSE(isMinimized("Viewer"));
    EXPECT_TRUE(desktop->didClean);
}

// The viewer's window takes 8 s to read again, so it is still being read when the front window's Space read
// times out; the window server comes back at 6 s, before that read ends. Cancelled, the viewer's window is left
// as it is.
TEST_F(CleanRestoreDesktopOnSystemRuntime, ATimedOutSpaceReadEndsTheStageAndCancelsTheOtherWindows) {
    std::exception_ptr error;
    // Log lines pile up over time, so the count from before the stage is kept and compared at the
    // end.
    auto requestedBefore = countOf({"Workspace restore minimize requested"});
    auto viewer = window("Viewer");
    bool stalled = false;
    run([&]() -> Task<void> {
        co_await capture();
        desktop->cleanupWindows = listOf<AXLiveWindowSnapshot>(capturedWindow("Front"), capturedWindow("Viewer"));
        collector->beforeRefresh = [viewer](std::optional<std::set<CGWindowID>> windowIDs) -> Task<void> {
            // Slows down just those refreshes that name the viewer. The front window's refresh, or
            // one without a window list, goes straight through, so the front window reaches its
            // Space read first.
            if (windowIDs && windowIDs->contains(viewer)) {
                co_await Concurrency::sleep(seconds(8));
            }
        };
        collector->afterRefresh = [this, &stalled] {
            // The stall is set up once, at the first refresh to finish. If the viewer's refresh
            // also got here at 8 s, a second stall would keep its Space read from succeeding and
            // hide a missing cancellation.
            if (stalled) {
                return;
            }
            stalled = true;
            machine->windowServerPace().stall();
            Concurrency::spawn(Concurrency::MainActor::shared(), [this]() -> Task<void> {
                // The release at 6 s comes after the timeout at 5 s but before the viewer's read
                // would end at 8 s. A read that was wrongly left running would then find a working
                // window server and go on to minimise the viewer.
                co_await Concurrency::sleep(seconds(6));
                machine->windowServerPace().release();
            });
        };
        auto start = Concurrency::ContinuousClock::now();
        auto cleaning = clean();
        error = co_await std::move(cleaning);
        // The stage ends when the front window's Space read times out at 5 s. It waits neither for
        // the window server at 6 s nor for the viewer's refresh at 8 s.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, seconds(5));
        // A viewer's read that went on would have minimised its window by now.
        co_await Concurrency::sleep(seconds(10));
    });
    // The hooks belong to the collector, which outlives this function, while `afterRefresh` refers
    // to the local `stalled`. They have to be gone before the test returns.
    collector->beforeRefresh = nullptr;
    collector->afterRefresh = nullptr;
    EXPECT_TRUE(stalled);
    EXPECT_TRUE(LiveCaptureTesting::isTimeout(error));
    EXPECT_FALSE(isMinimized("Front"));
    EXPECT_FALSE(isMinimized("Viewer"));
    // Stricter than looking at the windows: no minimise may even have been requested.
    EXPECT_EQ(countOf({"Workspace restore minimize requested"}), requestedBefore);
    EXPECT_FALSE(desktop->didClean);
}

// MARK: - Verification

class VerifyRestoreMembersOnSystemRuntime : public SystemRestorerTest {};

// The editor's front window was restored to A1 as it is now; the machine then changes it. The first failing test
// decides, and each pass reads its windows once.
TEST_F(VerifyRestoreMembersOnSystemRuntime, MismatchTable) {
    using Mac = Simulator::Machine;
    // `change` can alter the machine, the plan or the snapshot from the time of the restore, so a
    // mismatch can come from either side of the comparison. `undo` puts the machine back for the
    // next row, and an empty `code` means that no issue is expected.
    struct Case {
        const char* name;
        std::function<void(Mac&, WorkspaceRestorePlan&, AXLiveWindowSnapshot&)> change;
        std::function<void(Mac&)> undo;
        std::optional<WorkspaceRestoreIssueCode> code;
    };
    auto front = window("Front");
    auto editor = pidOf("com.example.editor");
    auto a1 = spaceNamed("SPACE-A1");
    auto a2 = spaceNamed("SPACE-A2");
    // Rows with two differences fix the order of the tests: a window both minimised and hidden
    // must be reported as `minimizeFailed`, so minimising is tested before hiding. The closed
    // window comes last because closing cannot be undone.
    std::vector<Case> cases{
        {"as planned", [](auto&, auto&, auto&) {}, [](auto&) {}, std::nullopt},
        {"minimised as planned", [&](Mac& mac, WorkspaceRestorePlan& plan, auto&) {
             plan.isMinimized = true;
             mac.setWindowMinimized(front, true);
         }, [&](Mac& mac) { mac.setWindowMinimized(front, false); }, std::nullopt},
        {"another launch", [](auto&, auto&, AXLiveWindowSnapshot& executed) {
             // Changes the remembered launch date and leaves the machine alone. The window has the
             // right ID and desktop, but must count as belonging to a different run of the
             // application.
             executed.processLaunchDate = Foundation::Date{1};
         }, [](auto&) {}, WorkspaceRestoreIssueCode::moveFailed},
        {"another desktop", [&](Mac& mac, auto&, auto&) { mac.setWindowSpaces(front, {a2}); },
         [&](Mac& mac) { mac.setWindowSpaces(front, {a1}); }, WorkspaceRestoreIssueCode::moveFailed},
        {"minimised and hidden", [&](Mac& mac, auto&, auto&) {
             mac.setWindowMinimized(front, true);
             mac.hideApplication(editor);
         }, [&](Mac& mac) {
             // Undone in reverse order: the application is shown again before its window is
             // brought back.
             mac.unhideApplication(editor);
             mac.setWindowMinimized(front, false);
         }, WorkspaceRestoreIssueCode::minimizeFailed},
        {"hidden", [&](Mac& mac, auto&, auto&) { mac.hideApplication(editor); },
         [&](Mac& mac) { mac.unhideApplication(editor); }, WorkspaceRestoreIssueCode::appHideFailed},
        {"gone", [&](Mac& mac, auto&, auto&) { mac.closeWindow(front); }, [](auto&) {},
         WorkspaceRestoreIssueCode::moveFailed},
    };
    run([&]() -> Task<void> { co_await capture(); });
    auto executed = capturedWindow("Front");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = WorkspaceTesting::window("com.example.editor");
        // A new desktop task for each row, since issues and status are stored on it and would
        // otherwise carry over into the next row.
        auto desktop = desktopTask("DISPLAY-A", "SPACE-A1", {saved});
        desktop->didApplyLayout = true;
        auto plan = planFor(saved.uuid, front);
        // `change` works on a copy, so the altered launch date of one row does not reach the rows
        // after it.
        auto executedNow = executed;
        c.change(*machine, plan, executedNow);
        // Filled in after `change` has run: the list takes a copy of `plan`, and the minimised row
        // edits the plan first.
        desktop->result.plans = {plan};
        desktop->result.restoredWindowIDs = {front};
        auto session = makeSession({displayTask("DISPLAY-A", {desktop}, {"SPACE-A1", "SPACE-A2", "SPACE-A3"})});
        session->executedWindows[front] = executedNow;
        // The counter runs on through all rows and already includes the capture, so the single
        // read per pass is checked as a difference.
        int readsBefore = collector->refreshCount;
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto verifying = failureOf([&] { return restorer->verifyRestoreMembers(session); });
            error = co_await std::move(verifying);
        });
        c.undo(*machine);
        // Mismatches are not thrown. Verification ends normally even in the failing rows and
        // reports what it found through the desktop's issues, its status and `membersRestored`.
        EXPECT_FALSE(error);
        EXPECT_EQ(collector->refreshCount - readsBefore, 1);
        if (!c.code) {
            EXPECT_TRUE(desktop->bindingResult.issues.empty());
            continue;
        }
        ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
        EXPECT_EQ(desktop->bindingResult.issues[0].code, *c.code);
        EXPECT_EQ(desktop->result.status, WorkspaceRestoreResultStatus::partiallyCompleted);
        EXPECT_FALSE(desktop->membersRestored);
    }
}

// A full-screen window as the machine reports it: it passes a full-screen plan on its display, whatever its Space,
// and fails a plan that wanted it on a desktop.
TEST_F(VerifyRestoreMembersOnSystemRuntime, AFullScreenWindowPassesOnlyAFullScreenPlan) {
    auto viewer = window("Viewer");
    run([&]() -> Task<void> { co_await captureWithFullScreenWindow("Viewer"); });
    auto executed = capturedWindow("Viewer");
    // Stops here if the capture did not see a full-screen window, because the two plans below
    // could then not be told apart for the intended reason.
    ASSERT_TRUE(executed.snapshot.isFullScreen);
    // The machine stays the same in both rounds and only the plan's flag differs. The desktop task
    // names SPACE-A1 each time, so the full-screen plan passes without the window being on that
    // desktop.
    for (bool plannedFullScreen : {true, false}) {
        SCOPED_TRACE(plannedFullScreen ? "full-screen plan" : "desktop plan");
        auto saved = WorkspaceTesting::window("com.example.viewer");
        auto desktop = desktopTask("DISPLAY-A", "SPACE-A1", {saved});
        desktop->didApplyLayout = true;
        auto plan = planFor(saved.uuid, viewer);
        plan.isFullScreen = plannedFullScreen;
        desktop->result.plans = {plan};
        desktop->result.restoredWindowIDs = {viewer};
        auto session = makeSession({displayTask("DISPLAY-A", {desktop}, {"SPACE-A1", "SPACE-A2", "SPACE-A3"})});
        session->executedWindows[viewer] = executed;
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto verifying = failureOf([&] { return restorer->verifyRestoreMembers(session); });
            error = co_await std::move(verifying);
        });
        EXPECT_FALSE(error);
        if (plannedFullScreen) {
            EXPECT_TRUE(desktop->bindingResult.issues.empty());
        } else {
            ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
            EXPECT_EQ(desktop->bindingResult.issues[0].code, WorkspaceRestoreIssueCode::moveFailed);
        }
    }
}

// MARK: - Visible desktops

class RestoreVisibleDesktopsOnSystemRuntime : public SystemRestorerTest {
protected:
    // The result tells whether the run counts as having switched desktops, which is not the same
    // as every display having reached its target.
    Task<bool> restoreVisible(std::shared_ptr<WorkspaceRestoreSession> session,
                              std::optional<WorkspaceRestorePlan> focus) {
        auto restoring = restorer->restoreVisibleDesktops(std::move(session), std::move(focus));
        co_return co_await std::move(restoring);
    }
};

// Display A shows A2 when each case starts; the first matching rule decides what it shows afterwards.
TEST_F(RestoreVisibleDesktopsOnSystemRuntime, TargetRules) {
    // `before` is the desktop that display A showed before the restore. `finished` applies to both
    // desktop tasks, and `withWindowsResolved` decides whether the one with windows has a Space to
    // switch to.
    struct Case {
        const char* name;
        std::string before;
        bool finished;
        bool withWindowsResolved;
        std::string target;
    };
    // In row 2 the task for A3 comes first in the list, but the one with windows wins, giving A1.
    // In row 3 that task has no Space, so the choice falls back to A3. In row 4 the expected A1
    // again is not the first task's Space, so task order alone does not decide.
    std::vector<Case> cases{
        {"1: shown before and still there", "SPACE-A3", true, true, "SPACE-A3"},
        {"2: shown before is gone, first desktop with windows", "GONE", true, true, "SPACE-A1"},
        {"3: first with windows unresolved, first finished", "GONE", true, false, "SPACE-A3"},
        {"4: nothing finished, first desktop", "GONE", false, true, "SPACE-A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left the display on its own target. Since no row expects A2, starting
        // there means that a switch is needed each time.
        machine->showSpace(spaceNamed("SPACE-A2"));
        auto plain = desktopTask("DISPLAY-A", "SPACE-A3");
        auto withWindows =
            desktopTask("DISPLAY-A", c.withWindowsResolved ? std::optional<std::string>("SPACE-A1") : std::nullopt,
                        {WorkspaceTesting::window("com.example.editor")});
        plain->didApplyLayout = withWindows->didApplyLayout = c.finished;
        auto session = makeSession({displayTask("DISPLAY-A", {plain, withWindows}, {"SPACE-A1", "SPACE-A2", "SPACE-A3"})},
                                   {{"DISPLAY-A", c.before}});
        bool switched = false;
        run([&]() -> Task<void> { switched = co_await restoreVisible(session, std::nullopt); });
        EXPECT_TRUE(switched);
        EXPECT_FALSE(session->displays[0]->isBlocked);
        EXPECT_EQ(shownOn(1), c.target);
    }
}

// B's desktop before the restore cannot be switched to (its hot key is off): B is blocked and the run still
// counts as switching. A, with the focus window, is switched last.
TEST_F(RestoreVisibleDesktopsOnSystemRuntime, TheFocusDisplayGoesLastAndAnUnverifiedSwitchBlocksItsDisplay) {
    // Counted across both displays, A1 to A3 and then B1, the desktop SPACE-B2 is the fifth.
    disableDesktopHotKey(5);
    auto focusDesktop = desktopTask("DISPLAY-A", "SPACE-A2");
    // This window ID is what links the focus plan to display A. The plan below carries a new UUID
    // that matches no saved window here.
    focusDesktop->result.restoredWindowIDs = {window("Other desktop")};
    auto displayA = displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "SPACE-A1"), focusDesktop},
                                {"SPACE-A1", "SPACE-A2", "SPACE-A3"});
    auto displayB = displayTask("DISPLAY-B", {desktopTask("DISPLAY-B", "SPACE-B1")}, {"SPACE-B1", "SPACE-B2"});
    // A is listed first, so going by the list would switch it first. Only B has a desktop recorded
    // from before the restore, and that is the one it cannot reach.
    auto session = makeSession({displayA, displayB}, {{"DISPLAY-B", "SPACE-B2"}});
    auto focus = planFor(Foundation::UUID(), window("Other desktop"));
    auto stageLines = [] { return linesWith({"Workspace restore stage started", "stage: restoreVisibleDesktop"}); };
    auto stagesBefore = stageLines().size();
    auto unverifiedBefore = countOf({"Workspace restore visible desktop verification failed", "display: DISPLAY-B",
                                     "targetSpaceUUID: SPACE-B2"});
    bool switched = false;
    run([&]() -> Task<void> { switched = co_await restoreVisible(session, focus); });
    EXPECT_TRUE(switched);
    // A ends on the desktop holding the focus window although A1 is first in its list. B stays on
    // B1, and its failure does not keep A from being switched.
    EXPECT_EQ(shownOn(1), "SPACE-A2");
    EXPECT_EQ(shownOn(2), "SPACE-B1");
    EXPECT_TRUE(displayB->isBlocked);
    EXPECT_FALSE(displayA->isBlocked);
    EXPECT_EQ(displayB->desktops[0]->bindingResult.issues.at(0).code, WorkspaceRestoreIssueCode::spaceSwitchFailed);
    EXPECT_EQ(countOf({"Workspace restore visible desktop verification failed", "display: DISPLAY-B",
                       "targetSpaceUUID: SPACE-B2"}) - unverifiedBefore, 1);
    auto lines = stageLines();
    ASSERT_EQ(lines.size() - stagesBefore, 2u);
    // Lines from before the run are skipped by index, so these two are the stage starts of this
    // run, in the order in which they happened.
    EXPECT_NE(lines[stagesBefore].find("display: DISPLAY-B"), std::string::npos);
    EXPECT_NE(lines[stagesBefore + 1].find("display: DISPLAY-A"), std::string::npos);
}

// MARK: - Focus

class RestoreFocusOnSystemRuntime : public SystemRestorerTest {
protected:
    Task<void> focus(AXLiveWindowSnapshot live) {
        auto focusing = restorer->focusRestoredWindow(std::move(live));
        co_await std::move(focusing);
    }
};

// The three steps build on each other. Posted events are the sign of a desktop switch: none may
// appear when the window's desktop is already shown. The second step leaves A2 shown and the
// editor in front, so in the third any wrong focus on the viewer would change the frontmost
// application or the desktop.
TEST_F(RestoreFocusOnSystemRuntime, FocusingSwitchesDesktopsOnlyWhenTheWindowsDesktopIsNotShown) {
    auto viewer = pidOf("com.example.viewer");
    auto editor = pidOf("com.example.editor");
    run([&]() -> Task<void> {
        co_await capture();
        // Shown already: no switch, the window comes to the front.
        machine->clearPostedEvents();
        auto shown = capturedWindow("Viewer");
        co_await focus(shown);
        EXPECT_TRUE(machine->postedEvents().empty());
        EXPECT_EQ(machine->frontmostApplication(), viewer);
        EXPECT_EQ(shownOn(1), "SPACE-A1");

        // On A2, which is not shown: A2 comes up first.
        auto elsewhere = capturedWindow("Other desktop");
        co_await focus(elsewhere);
        // No clearing is needed before this step, since the list was just found empty; the events
        // here come from this focus.
        EXPECT_FALSE(machine->postedEvents().empty());
        EXPECT_EQ(shownOn(1), "SPACE-A2");
        EXPECT_EQ(machine->frontmostApplication(), editor);

        // The viewer's process was launched again since the window was read: it is not touched.
        auto relaunched = capturedWindow("Viewer");
        // One second later than the launch date captured. The window ID still matches, so the date
        // alone has to make the restorer give up, which it does by logging the target as
        // unavailable and not by throwing.
        relaunched.processLaunchDate = Foundation::Date{relaunched.processLaunchDate->timeIntervalSinceReferenceDate + 1};
        auto unavailableBefore = countOf({"Workspace restore focus target unavailable"});
        machine->clearPostedEvents();
        co_await focus(relaunched);
        EXPECT_TRUE(machine->postedEvents().empty());
        EXPECT_EQ(shownOn(1), "SPACE-A2");
        EXPECT_EQ(machine->frontmostApplication(), editor);
        EXPECT_EQ(countOf({"Workspace restore focus target unavailable"}) - unavailableBefore, 1);
    });
}

// A full-screen window is focused where it is: its Space is never switched to as a desktop.
TEST_F(RestoreFocusOnSystemRuntime, AFullScreenWindowIsFocusedWithoutASwitch) {
    auto viewer = pidOf("com.example.viewer");
    run([&]() -> Task<void> {
        co_await captureWithFullScreenWindow("Viewer");
        auto fullScreen = capturedWindow("Viewer");
        EXPECT_TRUE(fullScreen.snapshot.isFullScreen);
        // The display shows an ordinary desktop again, and the editor is in front.
        machine->showSpace(spaceNamed("SPACE-A1"));
        // With the editor in front beforehand, finding the viewer in front at the end can only be
        // the work of the focus request.
        machine->activateApplication(pidOf("com.example.editor"));
        machine->clearPostedEvents();
        // Narrowed to this window's ID, so a request for another window would not be counted as
        // the expected one.
        auto requestedBefore = countOf({"Workspace restore focus requested", "windowID: " + std::to_string(fullScreen.windowID)});
        co_await focus(fullScreen);
        EXPECT_TRUE(machine->postedEvents().empty());
        EXPECT_EQ(countOf({"Workspace restore focus requested", "windowID: " + std::to_string(fullScreen.windowID)}) -
                      requestedBefore,
                  1);
        EXPECT_EQ(machine->frontmostApplication(), viewer);
    });
}

} // namespace WorkspaceRestorerSystemTests
