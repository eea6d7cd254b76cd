/*
 * Runs single saved windows through the restorer against scripted window stages and compares the
 * recorded stage calls with the ones each route may make. A test adds saved windows, builds the
 * session, takes a claim where the route needs one and runs the member; the order of claim and
 * live change matters where a case turns on identity. The outcome is read from the member's end,
 * from the desktop's warnings and from the restored and executed windows. The fixture holds all of
 * this state, so loops over cases empty it before each case, and log lines are compared as
 * differences of counts.
 */
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/WindowStagesTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerRestoreWindowsTests {

using namespace Workspace;
using namespace WindowStagesTesting;
using RestoreTesting::countOf;
using RestoreTesting::restoreErrorCase;
using Concurrency::Task;

// An exception_ptr reveals its type only when rethrown, so the failure is thrown and caught again
// here. A null pointer, a failure of another type and a launched-window failure with another cause
// all give false, which lets a test pass end.error without checking it first.
bool isLaunchedWindowFailure(const std::exception_ptr& error, WorkspaceRestoreIssueCode code) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const LaunchedWindowRestoreFailure& failure) {
        return failure.cause.issueCode() == code;
    } catch (...) {
    }
    return false;
}

// Adds to the stage fixture the questions these tests ask after a run. The desktop task and the
// session record success separately, and a window counts as restored here just when both have it.
class WorkspaceRestorerRestoreWindows : public WindowStagesTest {
protected:
    // Needs both records: the ID in the desktop's result and an entry in the session's executed
    // windows. Clearing the desktop's result between two runs is therefore enough to make this
    // false again, even though the session keeps its entry.
    bool completed(CGWindowID windowID) const {
        const auto& restored = desktop->result.restoredWindowIDs;
        return std::find(restored.begin(), restored.end(), windowID) != restored.end() &&
               session->executedWindows.contains(windowID);
    }
    // Counts over the whole desktop task, so the warnings of several members run in one session
    // add up. A test that runs two members has to allow for the first one's warnings.
    std::size_t warnings() const { return desktop->bindingResult.warningIssues().size(); }
    // A new world with one saved window (live window 1 of pid 42) and its session.
    AXWindowSnapshot freshMember() {
        // Everything of the previous case goes before the new window is added. The tests compare
        // whole call lists for equality, so a call left over from an earlier case would fail the
        // next one.
        runtime->windows.clear();
        savedWindows.clear();
        stages->calls.clear();
        auto saved = addSaved(1, 42);
        buildSession();
        return saved;
    }
};

// MARK: - Stage order

TEST_F(WorkspaceRestorerRestoreWindows, StagesRunInOrderOnEveryRoute) {
    struct Case {
        const char* name;
        // Changes the live window after the action was built, so the plan keeps the original frame
        // and Space while the world differs from it. Empty means the window is exactly where it
        // was saved.
        std::function<void(AXLiveWindowSnapshot&)> live;
        std::function<void(WorkspaceRestorePlan&)> plan;
        // Handed to runMember. With it the window is read again even when nothing else has to be
        // done.
        bool waited;
        // The whole list in order: an extra read or a missing one fails the case just as a wrong
        // order does.
        std::vector<std::string> calls;
    };
    auto moved = [](AXLiveWindowSnapshot& window) { window.spaceUUID = "SPACE-A2"; };
    // Keeps origin and height and widens 300 by the given amount, so the distance from the planned
    // frame is exactly that amount: widerBy(1.9) gives 301.9 and widerBy(2) gives 302.
    auto widerBy = [](double extra) {
        return [extra](AXLiveWindowSnapshot& window) {
            window.snapshot.frame = CGRectMake(10, 20, 300 + extra, 200);
        };
    };
    auto minimizedPlan = [](WorkspaceRestorePlan& plan) { plan.isMinimized = true; };
    auto triggered = [](WorkspaceRestorePlan& plan) { plan.requiresWindowMove = true; };
    // The two widths fix the tolerance: 301.9 against 300 is left alone, 302 is corrected, so the
    // limit of 2 points belongs to the side that acts. A plain window needs requiresWindowMove
    // before its position matters at all; 500 points off without it changes nothing. A saved
    // minimised window is placed without that trigger. After a move the topology is checked a
    // second time, before minimising.
    std::vector<Case> cases{
        {"plain without a trigger: nothing, even far off", widerBy(500), {}, false, {"topology"}},
        {"plain, waited: read again, nothing more", {}, {}, true, {"topology", "read:1"}},
        {"plain, moved away: move with the frame, read, topology", moved, triggered, false,
         {"topology", "move:1:SPACE-A1:300", "read:1", "topology"}},
        {"plain, 1.9 pt off: no frame", widerBy(1.9), triggered, false, {"topology"}},
        {"plain, 2 pt off: frame, no read", widerBy(2), triggered, false, {"topology", "frame:1"}},
        {"saved minimised, visible: minimise and verify", {}, minimizedPlan, false,
         {"topology", "minimize:1", "read:1"}},
        {"saved minimised, already so: nothing",
         [](AXLiveWindowSnapshot& window) { window.snapshot.isMinimized = true; }, minimizedPlan, false,
         {"topology"}},
        {"saved minimised, minimised off frame: frame, read, minimise, read",
         [](AXLiveWindowSnapshot& window) {
             // The window is already minimised but 40 points off, x being 50 instead of 10. The
             // frame is set first and the window is then minimised once more, with a read after
             // both steps.
             window.snapshot.isMinimized = true;
             window.snapshot.frame = CGRectMake(50, 20, 300, 200);
         },
         minimizedPlan, false, {"topology", "frame:1", "read:1", "minimize:1", "read:1"}},
        {"saved hidden, frame right: the application is not hidden here", {},
         [](WorkspaceRestorePlan& plan) { plan.appHidden = true; }, false, {"topology"}},
        {"saved minimised, moved away: move, read, topology, minimise, read", moved, minimizedPlan, false,
         {"topology", "move:1:SPACE-A1:300", "read:1", "topology", "minimize:1", "read:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = freshMember();
        // Built before the live change below, so the plan is not derived from the changed window.
        auto action = existing(saved, 1, c.plan);
        if (c.live) {
            c.live(*stages->find(1));
        }
        claim(saved, 1);
        auto end = runMember(action, c.waited);
        ASSERT_FALSE(end.error);
        EXPECT_EQ(end.blocked, false);
        EXPECT_EQ(stages->calls, c.calls);
        EXPECT_TRUE(completed(1));
        // Every route here ends as a success, also those that found nothing to do; a window that
        // is already right must still be recorded as restored.
        EXPECT_EQ(warnings(), 0u);
    }
}

TEST_F(WorkspaceRestorerRestoreWindows, FullScreenRoute) {
    auto saved = addSaved(1, 42);
    buildSession();
    // Asks for full screen alone. The move in the second part below comes from the window being on
    // the wrong display, not from a trigger in the plan.
    auto fullScreen = [](WorkspaceRestorePlan& plan) { plan.isFullScreen = true; };

    // Already full screen on its display: done at once, whatever Space it is on.
    auto& window = *stages->find(1);
    window.snapshot.isFullScreen = true;
    window.spaceUUID = "SPACE-ELSEWHERE";
    claim(saved, 1);
    auto end = runMember(existing(saved, 1, fullScreen));
    EXPECT_EQ(stages->calls, std::vector<std::string>{"topology"});
    EXPECT_TRUE(completed(1));
    // Nothing was moved or resized, so there is no frame that would have to settle.
    EXPECT_FALSE(desktop->requiresFrameStability);

    // Full screen on the other display: leave, read, back to the desktop, move with the staging frame, enter.
    stages->calls.clear();
    // The first run already put window 1 into both records. Emptying the result makes the later
    // completed(1) depend on this second run.
    desktop->result = {};
    window.snapshot.display = WorkspaceTesting::display("DISPLAY-B");
    // The move call ends in the width it asks for. A width of 2000 exceeds the visible width of
    // the target display, so the call below carries 1440; the full-screen size of the other
    // display must not be carried over.
    window.snapshot.frame = CGRectMake(0, 0, 2000, 50);
    window.spaceUUID = "SPACE-B1";
    end = runMember(existing(saved, 1, fullScreen));
    ASSERT_FALSE(end.error);
    // Bringing the desktop back reads and switches on its own; the window's calls keep this order around it.
    std::vector<std::string> expected{"fullScreenOff:1", "read:1", "move:1:SPACE-A1:1440", "read:1", "topology",
                                      "fullScreenOn:1", "read:1"};
    // Looks for the expected calls as a subsequence: each search starts behind the previous match,
    // so the order is checked while other calls may lie in between.
    auto next = stages->calls.begin();
    for (const auto& call : expected) {
        next = std::find(next, stages->calls.end(), call);
        // Has to stop the test here, since the increment below would otherwise step past the end
        // of the list.
        ASSERT_NE(next, stages->calls.end()) << call;
        ++next;
    }
    // The last match must also be the last call, so nothing follows the read that verifies full
    // screen.
    EXPECT_EQ(next, stages->calls.end());
    EXPECT_TRUE(completed(1));
    EXPECT_TRUE(desktop->requiresLayoutRestore && desktop->requiresFrameStability);
    // The plan handed in did not ask for a move. The recorded one does, because the route had to
    // make one.
    EXPECT_TRUE(desktop->result.plans.back().requiresWindowMove);
    // The session keeps the window as it was seen after entering full screen, not as it was on
    // SPACE-A1 before that.
    EXPECT_EQ(session->executedWindows.at(1).spaceUUID, "SPACE-FS");
    // A key left behind would keep later windows of the same application from taking their turn in
    // this queue.
    EXPECT_TRUE(session->fullScreenQueue->activeKeys().empty());

    // Entering refused: fullScreenFailed, the key given back, the flags kept.
    stages->find(1)->snapshot.isMinimized = true;
    // The window was made minimised above, so being full screen already does not end the member at
    // once as in the first part. Entering is tried again, and this time it is refused.
    stages->refused = {"fullScreenOn"};
    desktop->result = {};
    end = runMember(existing(saved, 1, fullScreen));
    // A refused full screen costs this window a warning. The display stays usable for the members
    // after it.
    EXPECT_EQ(end.blocked, false);
    EXPECT_FALSE(completed(1));
    ASSERT_EQ(desktop->bindingResult.warningIssues().size(), 1u);
    EXPECT_EQ(desktop->bindingResult.warningIssues()[0].code, WorkspaceRestoreIssueCode::fullScreenFailed);
    EXPECT_TRUE(session->fullScreenQueue->activeKeys().empty());
}

// The size is rounded up to whole points, capped at the visible size and then raised to at least
// 100. A 50 by 2000 window on 1440 by 875 becomes 100 by 875, and 640.4 by 480.6 becomes 641 by
// 481. The minimum wins over the cap: 30 by 30 on a visible area of 90 by 90 still gives 100 by
// 100.
TEST_F(WorkspaceRestorerRestoreWindows, StagingFrame) {
    struct Case {
        CGSize window;
        CGSize visible;
        CGRect expected;
    };
    std::vector<Case> cases{
        {{50, 2000}, {1440, 875}, CGRectMake(0, 0, 100, 875)},
        {{30, 30}, {90, 90}, CGRectMake(0, 0, 100, 100)},
        {{640.4, 480.6}, {2560, 1400}, CGRectMake(0, 0, 641, 481)},
    };
    for (const auto& c : cases) {
        auto window = RestoreTesting::liveWindow(1, 42, "SPACE-A1");
        // Neither this origin of 300, 300 nor the visible frame's 0, 25 shows in the result; the
        // expected origin is 0, 0.
        window.snapshot.frame = CGRectMake(300, 300, c.window.width, c.window.height);
        auto display = WorkspaceTesting::display("DISPLAY-A");
        display.visibleFrame = CGRectMake(0, 25, c.visible.width, c.visible.height);
        EXPECT_TRUE(CGRectEqualToRect(WorkspaceRestorer::restoreStagingFrame(window, display), c.expected))
            << c.window.width << "x" << c.window.height;
    }
}

// MARK: - Moving

TEST_F(WorkspaceRestorerRestoreWindows, MoveIsVerifiedByOneRead) {
    struct Case {
        const char* name;
        // The source is the window as the caller last saw it, the world is what the read after the
        // move returns. A case changes one side or both to make them disagree.
        std::function<void(AXLiveWindowSnapshot& source, AXLiveWindowSnapshot& world)> setUp;
        std::vector<std::string> calls;
        bool accepted;
    };
    // A move counts when the window read afterwards has the same process and launch date as the
    // source and is on the target Space and display. An unknown launch date matches another
    // unknown one but not a known one. A refused move ends without the read, since there is
    // nothing left to verify. A window already on the Space is read without being moved, and the
    // read can still reject it.
    std::vector<Case> cases{
        {"moved and verified", {}, {"move:1:SPACE-A1:300", "read:1"}, true},
        {"refused: no read", [&](auto&, auto&) { stages->refused = {"move"}; }, {"move:1:SPACE-A1:300"}, false},
        {"another process now", [](auto&, auto& world) { world.snapshot.appInfo.pid = 7; },
         {"move:1:SPACE-A1:300", "read:1"}, false},
        {"another launch", [](auto&, auto& world) { world.processLaunchDate = Foundation::Date{1}; },
         {"move:1:SPACE-A1:300", "read:1"}, false},
        {"a launch date where there was none",
         [](auto& source, auto&) { source.processLaunchDate = std::nullopt; }, {"move:1:SPACE-A1:300", "read:1"},
         false},
        {"two unknown launch dates agree",
         [](auto& source, auto& world) {
             source.processLaunchDate = std::nullopt;
             world.processLaunchDate = std::nullopt;
         },
         {"move:1:SPACE-A1:300", "read:1"}, true},
        {"gone", [&](auto&, auto&) { runtime->windows.clear(); }, {"move:1:SPACE-A1:300"}, false},
        {"on the Space but recorded elsewhere: read only, still elsewhere",
         [](auto& source, auto& world) {
             source.spaceUUID = "SPACE-A1";
             world.spaceUUID = "SPACE-A1";
             world.snapshot.display = WorkspaceTesting::display("DISPLAY-B");
         },
         {"read:1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->windows = {RestoreTesting::liveWindow(1, 42, "SPACE-A2")};
        stages->calls.clear();
        stages->refused.clear();
        // A copy, so a case can change or remove the live window without touching what the caller
        // knows.
        auto source = runtime->windows.front();
        if (c.setUp) {
            c.setUp(source, runtime->windows.front());
        }
        auto plan = RestoreTesting::planFor(Foundation::UUID(), 1);
        // The width of 300 is the last part of the expected move call.
        plan.targetFrame = CGRectMake(0, 0, 300, 200);
        long failedBefore = countOf({"Workspace restore move"});
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = RestoreTesting::failureOf(
                [&] { return restorer->moveRestoreMember(plan, source, "SPACE-A1", std::nullopt); });
            error = co_await std::move(failing);
        });
        EXPECT_EQ(stages->calls, c.calls);
        EXPECT_EQ(error == nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::MoveFailed>(error), nullptr);
            // A failed attempt writes one line, and one more when a move was really asked for. The
            // case that starts with a move and then finds another process adds 2; the case that
            // only reads adds 1.
            EXPECT_EQ(countOf({"Workspace restore move"}) - failedBefore, 1 + (c.calls.front() != "read:1" ? 1 : 0));
        }
    }
}

// MARK: - Claims

TEST_F(WorkspaceRestorerRestoreWindows, ClaimCheckRefusesAnotherWindow) {
    struct Case {
        const char* name;
        std::function<void(const AXWindowSnapshot&)> setUp;
        // A piece of the log line that tells the reasons apart, as the warning itself has the same
        // code in all cases.
        const char* claimCurrent;
    };
    // The claim is looked at in two steps. Its own state comes first: none gives nil, one the
    // registry still holds gives true even if it names window 2, and one rolled back gives false.
    // A current claim on the right number is still refused when the live window now has another
    // process, or a launch date that no longer matches.
    std::vector<Case> cases{
        {"no claim", [](const auto&) {}, "claimCurrent: nil"},
        {"claim of another window",
         [this](const auto& saved) {
             this->runtime->windows.push_back(RestoreTesting::liveWindow(2, 42, "SPACE-A1"));
             this->claim(saved, 2);
         },
         "claimCurrent: true"},
        {"claim rolled back",
         [this](const auto& saved) {
             this->claim(saved, 1);
             // Rolls back in the registry alone. The session keeps its entry, so the member does
             // find a claim, but one that no longer holds.
             this->registry->rollback(this->session->windowClaims.at(saved.uuid).claim);
         },
         "claimCurrent: false"},
        {"number reused by another process",
         [this](const auto& saved) {
             this->claim(saved, 1);
             // Changed after the claim was taken, so number and claim still fit while the process
             // behind them does not.
             this->stages->find(1)->snapshot.appInfo.pid = 77;
         },
         "windowID: 1"},
        {"launch date now unknown",
         [this](const auto& saved) {
             this->claim(saved, 1);
             this->stages->find(1)->processLaunchDate = std::nullopt;
         },
         "windowID: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = freshMember();
        auto action = existing(saved, 1, [](WorkspaceRestorePlan& plan) { plan.requiresWindowMove = true; });
        c.setUp(saved);
        long before = countOf({"Workspace restore member identity validation failed", c.claimCurrent});
        auto end = runMember(action);
        EXPECT_EQ(end.blocked, false);
        // The plan asks for a move, yet the desktop check is the only call: the claim is tested
        // before the window is touched.
        EXPECT_EQ(stages->calls, std::vector<std::string>{"topology"});
        EXPECT_EQ(countOf({"Workspace restore member identity validation failed", c.claimCurrent}) - before, 1);
        ASSERT_EQ(warnings(), 1u);
        EXPECT_EQ(desktop->bindingResult.warningIssues()[0].code, WorkspaceRestoreIssueCode::windowIDNotFound);
        EXPECT_FALSE(completed(1));
    }
}

// Members whose window does not exist yet. The launch has to bring the window up, and the claim is
// taken during the run instead of before it.
class LaunchedWindowClaim : public WorkspaceRestorerRestoreWindows {
protected:
    // A saved window of an application with no window yet, and the window its launch brings up on SPACE-A2.
    AXWindowSnapshot addMissing() {
        auto saved = WorkspaceTesting::window("com.example.app77");
        saved.display = WorkspaceTesting::display("DISPLAY-A");
        savedWindows.push_back(saved);
        // Kept aside in the stages rather than added to the live windows, so it appears through
        // the launch. SPACE-A2 makes a move to SPACE-A1 necessary afterwards.
        stages->launchedWindow = RestoreTesting::liveWindow(9, 77, "SPACE-A2");
        // What the launch says it brought up. Number, process and launch date have to agree with
        // the window that is read next; the rejection cases change one of them at a time.
        stages->launchReport = WorkspaceLaunchedWindow{9, 77, Foundation::Date{577.0},
                                                       WorkspaceLaunchedWindow::Source::inventoryDifference};
        return saved;
    }
    WorkspacePlannedWindowAction launch(const AXWindowSnapshot& saved) {
        return WorkspacePlannedWindowAction::launch(saved, WorkspaceWindowLaunchMethod::launchApplication());
    }
};

TEST_F(LaunchedWindowClaim, ClaimedAndPlacedLikeAnExistingWindow) {
    auto saved = addMissing();
    buildSession();
    // Lists the launched window as one to clean up, next to a window that has nothing to do with
    // this restore. Claiming must take out the first and leave the second, or the restored window
    // would remain marked for cleanup.
    desktop->cleanupWindows = {*stages->launchedWindow, RestoreTesting::liveWindow(3, 5, "SPACE-A1")};
    auto end = runMember(launch(saved));
    ASSERT_FALSE(end.error);
    // The first read finds the launched window so that it can be claimed, the second verifies the
    // move. From the claim on, the calls are those of an existing window that was moved away.
    EXPECT_EQ(stages->calls, (std::vector<std::string>{"topology", "launch", "read:9", "move:9:SPACE-A1:300", "read:9",
                                                       "topology"}));
    EXPECT_TRUE(completed(9));
    const auto& windowClaim = session->windowClaims.at(saved.uuid);
    EXPECT_EQ(windowClaim.action, WorkspaceRestoreAction::materializeMissingWindow);
    EXPECT_TRUE(registry->isClaimValid(windowClaim.claim));
    ASSERT_EQ(desktop->cleanupWindows.size(), 1u);
    EXPECT_EQ(desktop->cleanupWindows[0].windowID, 3u);
    const auto& plan = desktop->result.plans.at(0);
    EXPECT_EQ(plan.action, "materializeMissingWindow");
    // No live window was known at planning time, so these flags are set on the plan that is made
    // once the window exists.
    EXPECT_TRUE(plan.usedFallback && plan.restoresWindowState && plan.requiresWindowMove);
    EXPECT_TRUE(desktop->requiresFrameStability);
}

TEST_F(LaunchedWindowClaim, RejectedClaimsLeaveTheWindowOpen) {
    struct Case {
        const char* name;
        std::function<void(const AXWindowSnapshot&)> setUp;
        // Whether window 9 is there when it is read after the launch. It decides how the failure
        // is reported: as a warning of the window, or as an error that leaves the member.
        bool candidate;
        const char* reserved;
    };
    std::vector<Case> cases{
        {"reserved by another saved window",
         [this](const auto&) {
             // A second saved window of the same application claims window 9 first. The window is
             // live while the claim is taken and removed again afterwards, so that the launch can
             // still bring it up.
             auto holder = WorkspaceTesting::window("com.example.app77");
             this->runtime->windows.push_back(*this->stages->launchedWindow);
             this->claim(holder, 9);
             this->runtime->windows.clear();
         },
         true, "reserved: true"},
        {"another process", [this](const auto&) { this->stages->launchReport->pid = 78; }, true,
         "reserved: false"},
        {"another launch", [this](const auto&) { this->stages->launchReport->processLaunchDate = Foundation::Date{578.0}; },
         true, "reserved: false"},
        {"launch date unknown on one side",
         [this](const auto&) { this->stages->launchReport->processLaunchDate = std::nullopt; }, true,
         "reserved: false"},
        {"another application",
         [this](const auto&) { this->stages->launchedWindow->snapshot.appInfo.bundleIdentifier = "com.other"; },
         true, "reserved: false"},
        {"not seen after the launch", [this](const auto&) { this->stages->launchedWindow.reset(); }, false,
         "actual: nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->windows.clear();
        savedWindows.clear();
        stages->calls.clear();
        auto saved = addMissing();
        buildSession();
        c.setUp(saved);
        long before = countOf({"Workspace restore launched window claim rejected", c.reserved});
        long runnerBefore = countOf({"Workspace restore member operation failed", "stage: claimLaunchedWindow"});
        auto end = runMember(launch(saved));
        EXPECT_EQ(countOf({"Workspace restore launched window claim rejected", c.reserved}) - before, 1);
        // A rejected window must not leave a claim in the session, as later steps would take it
        // for a window of this restore.
        EXPECT_FALSE(session->windowClaims.contains(saved.uuid));
        EXPECT_FALSE(completed(9));
        if (c.candidate) {
            // Checked by the runner: no claim of this restore holds it, so it is a warning of the window.
            EXPECT_EQ(end.blocked, false);
            EXPECT_EQ(countOf({"Workspace restore member operation failed", "stage: claimLaunchedWindow"}) -
                          runnerBefore, 1);
            ASSERT_EQ(warnings(), 1u);
            EXPECT_EQ(desktop->bindingResult.warningIssues()[0].code, WorkspaceRestoreIssueCode::windowIDNotFound);
            // The window is still there after the rejection: a window this restore could not claim
            // is not closed.
            EXPECT_NE(stages->find(9), nullptr);
        } else {
            // Without a window there is nothing to claim, so the failure is thrown on as one of a
            // launched window and no warning is kept here.
            EXPECT_TRUE(isLaunchedWindowFailure(end.error, WorkspaceRestoreIssueCode::windowIDNotFound));
            EXPECT_EQ(warnings(), 0u);
        }
        EXPECT_EQ(stages->calls, (std::vector<std::string>{"topology", "launch", "read:9"}));
    }
}

// MARK: - Failures

TEST_F(LaunchedWindowClaim, FailedMoveOfALaunchedWindowEndsTheApplicationButNotAnExistingOne) {
    auto existingSaved = addSaved(1, 42);
    auto missing = addMissing();
    buildSession();
    // Off its target Space, so the existing window needs the same move that the launched one
    // needs. Both are then refused by the same setting.
    stages->find(1)->spaceUUID = "SPACE-A2";
    claim(existingSaved, 1);
    stages->refused = {"move"};

    auto end = runMember(existing(existingSaved, 1, [](auto& plan) { plan.requiresWindowMove = true; }));
    EXPECT_EQ(end.blocked, false);
    ASSERT_EQ(warnings(), 1u);
    EXPECT_EQ(desktop->bindingResult.warningIssues()[0].code, WorkspaceRestoreIssueCode::moveFailed);

    long runnerBefore = countOf({"Workspace restore member operation failed", "stage: moveWindow"});
    end = runMember(launch(missing));
    // The same refusal now leaves the member as an error, because the window was brought up by
    // this restore. For the existing window it was kept as a warning.
    EXPECT_TRUE(isLaunchedWindowFailure(end.error, WorkspaceRestoreIssueCode::moveFailed));
    EXPECT_EQ(countOf({"Workspace restore member operation failed", "stage: moveWindow"}) - runnerBefore, 1);
    // Still the one warning of the first member; the launched window's failure added none.
    EXPECT_EQ(warnings(), 1u);
}

TEST_F(WorkspaceRestorerRestoreWindows, ChangedDesktopsBlockTheDisplay) {
    auto first = addSaved(1, 42);
    auto second = addSaved(2, 43);
    buildSession();
    claim(first, 1);
    claim(second, 2);
    // Changed after the session was built, so the display no longer has the desktops that were
    // recorded for it.
    runtime->topologies["DISPLAY-A"] = {"SPACE-A1"};
    auto end = runMember(existing(first, 1));
    EXPECT_EQ(end.blocked, true);
    EXPECT_TRUE(display->isBlocked);
    ASSERT_FALSE(desktop->bindingResult.warningIssues().empty());
    EXPECT_EQ(desktop->bindingResult.warningIssues()[0].code, WorkspaceRestoreIssueCode::desktopTopologyChanged);

    stages->calls.clear();
    end = runMember(existing(second, 2));
    EXPECT_EQ(end.blocked, true);
    // Not even the desktop check runs again. Once the display is blocked, its other members end
    // before their first call.
    EXPECT_TRUE(stages->calls.empty());
}

// MARK: - Cancellation

TEST_F(LaunchedWindowClaim, CancellationAtEveryWaitEndsCancelledWithoutAWarning) {
    struct Case {
        const char* name;
        // The start of the call at which the cancellation arrives. The same text must begin the
        // last recorded call.
        const char* cancelAt;
        bool launches;
        std::function<void(WorkspaceRestorePlan&, AXLiveWindowSnapshot&)> setUp;
        bool waited;
    };
    auto movedAway = [](WorkspaceRestorePlan& plan, AXLiveWindowSnapshot& window) {
        plan.requiresWindowMove = true;
        window.spaceUUID = "SPACE-A2";
    };
    std::vector<Case> cases{
        {"desktop check", "topology", false, {}, false},
        {"window read", "read", false, {}, true},
        // The runtime answers a cancelled move with false: still a cancellation, not a failed move.
        {"move", "move", false, movedAway, false},
        {"frame", "frame", false,
         [](auto& plan, auto&) {
             // A target of 640 by 480 against a live window of 300 by 200 is well past the
             // tolerance, so the route reaches the frame call.
             plan.requiresWindowMove = true;
             plan.targetFrame = CGRectMake(0, 0, 640, 480);
         },
         false},
        {"minimise", "minimize", false, [](auto& plan, auto&) { plan.isMinimized = true; }, false},
        {"full screen", "fullScreenOn", false, [](auto& plan, auto&) { plan.isFullScreen = true; }, false},
        {"launch", "launch", true, {}, false},
        {"move of a launched window", "move", true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->windows.clear();
        savedWindows.clear();
        stages->calls.clear();
        stages->cancelAt = c.cancelAt;
        auto saved = c.launches ? addMissing() : addSaved(1, 42);
        buildSession();
        std::optional<WorkspacePlannedWindowAction> action;
        if (c.launches) {
            action = launch(saved);
        } else {
            auto plan = RestoreTesting::planFor(saved.uuid, 1);
            // Target and live frame are equal and no move is asked for, so a case makes just the
            // calls that its own change brings about.
            plan.targetFrame = stages->find(1)->snapshot.frame;
            plan.requiresWindowMove = false;
            if (c.setUp) {
                c.setUp(plan, *stages->find(1));
            }
            // Built after the case's change, so the action knows the window where the case put it.
            // The claim follows, since it has to name this live window.
            action = WorkspacePlannedWindowAction::existing(plan, *stages->find(1));
            claim(saved, 1);
        }
        long before = countOf({"Workspace restore member operation failed"});
        auto end = runMember(*action, c.waited);
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::Cancelled>(end.error), nullptr);
        // A cancellation is not a failure of the window: no failure line, no issue, and no
        // full-screen key still held.
        EXPECT_EQ(countOf({"Workspace restore member operation failed"}) - before, 0);
        EXPECT_TRUE(desktop->bindingResult.issues.empty());
        EXPECT_TRUE(session->fullScreenQueue->activeKeys().empty());
        ASSERT_FALSE(stages->calls.empty());
        // Searching backwards from position 0 tests whether the text starts with the name. Being
        // the last call also shows that no stage ran after the cancelled one.
        EXPECT_EQ(stages->calls.back().rfind(c.cancelAt, 0), 0u) << stages->calls.back();
    }
}

// MARK: - Causes outside the window

// A window whose frame cannot be set fails as not responding when its application does not answer, and as the failed
// frame when it does: the warning names what the person can act on.
TEST_F(WorkspaceRestorerRestoreWindows, AWindowWhoseApplicationDoesNotAnswerFailsAsNotResponding) {
    // Both rounds refuse the same frame call; whether the application answers is the single
    // difference, so the change of the warning must come from that.
    for (bool hangs : {true, false}) {
        SCOPED_TRACE(hangs ? "hangs" : "answers");
        auto saved = freshMember();
        stages->refused = {"frame"};
        stages->unresponsive = hangs ? std::set<std::int32_t>{42} : std::set<std::int32_t>{};
        auto action = existing(saved, 1, [](WorkspaceRestorePlan& plan) {
            plan.requiresWindowMove = true;
            plan.targetFrame = CGRectMake(0, 0, 640, 480);
        });
        claim(saved, 1);
        auto end = runMember(action);
        EXPECT_EQ(end.error, nullptr);
        // Two calls follow the refused frame, and the last one asks process 42 whether it
        // responds. It is asked in both rounds, as the answer is what selects the code.
        EXPECT_EQ(callsAfter("frame:1").size(), 2u);
        EXPECT_EQ(stages->calls.back(), "ask:42");
        ASSERT_EQ(warnings(), 1u);
        auto issue = desktop->bindingResult.warningIssues()[0];
        EXPECT_EQ(issue.code, hangs ? WorkspaceRestoreIssueCode::applicationNotResponding
                                    : WorkspaceRestoreIssueCode::frameFailed);
        if (hangs) {
            EXPECT_EQ(issue.detail, saved.appName() + " is not responding, so its window could not be restored. Try "
                                                      "again once it responds.");
        }
        EXPECT_FALSE(completed(1));
    }
}

// Accessibility turned off while the restore runs: the member's failure is the permission's error, which leaves the
// member (and ends the restore) instead of being kept as one more window that was not found. Its application is not
// asked: nothing answers without the permission.
TEST_F(WorkspaceRestorerRestoreWindows, AccessibilityTurnedOffMeanwhileEndsTheMemberWithThePermissionError) {
    auto saved = freshMember();
    stages->refused = {"frame"};
    auto action = existing(saved, 1, [](WorkspaceRestorePlan& plan) {
        plan.requiresWindowMove = true;
        plan.targetFrame = CGRectMake(0, 0, 640, 480);
    });
    claim(saved, 1);
    auto settings = machine->settings();
    // Turned off after the session and the claim exist, so the member starts normally and meets
    // the missing permission when its frame call is refused.
    settings.accessibilityTrusted = false;
    machine->setSettings(settings);
    auto end = runMember(action);
    // Put back before the expectations, so the machine has its permission again whatever they
    // find.
    settings.accessibilityTrusted = true;
    machine->setSettings(settings);
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::AccessibilityPermissionMissing>(end.error), nullptr);
    // The permission concerns the whole restore, so no warning blames this one window.
    EXPECT_EQ(warnings(), 0u);
    EXPECT_EQ(std::count_if(stages->calls.begin(), stages->calls.end(),
                            [](const std::string& call) { return call.rfind("ask:", 0) == 0; }),
              0);
}

} // namespace WorkspaceRestorerRestoreWindowsTests
