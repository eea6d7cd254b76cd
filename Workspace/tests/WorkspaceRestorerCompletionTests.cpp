/*
 * Checks the later stages of a workspace restore: choosing and focusing a window, minimising stray
 * windows, verifying restored windows and picking the desktop each display ends up showing. Each
 * fixture builds sessions from display and desktop tasks, and the tests shape what the runtime
 * reports, run one stage of the restorer and read back the recorded switches, minimised windows,
 * issues and log counts. Table tests share one runtime between their rows, so each row sets the
 * state it depends on before the call. Log lines are counted before and after, and the difference
 * is compared. Stages report trouble in two ways, as an error that ends the stage or as an issue
 * on a desktop, and the tests keep the two apart.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerCompletionTests {

using namespace Workspace;
using namespace RestoreTesting;
using Concurrency::Task;

// MARK: - Focus

class RestoreFocus : public RestorerTest {
protected:
    // Two displays: A with two finished desktops, B blocked. Plans P1 (window 1), P2 (window 2) on A's first desktop,
    // P3 (window 3, minimised) and P4 (window 4, named by an issue of its own desktop) on A's second, P5 (window 5)
    // on B.
    RestoreFocus() {
        auto first = desktopTask("DISPLAY-A", "SPACE-A1");
        auto second = desktopTask("DISPLAY-A", "SPACE-A2");
        auto blocked = desktopTask("DISPLAY-B", "SPACE-B1");
        // The blocked desktop is finished as well, so its display's blocked flag is the one thing
        // that rules out window 5.
        for (auto* desktop : {first.get(), second.get(), blocked.get()}) {
            desktop->didApplyLayout = true;
        }
        // The ids have to exist before the plans and issues below, which refer to them by index.
        for (int index = 0; index < 5; ++index) {
            snapshots.emplace_back();
        }
        first->result.plans = {planFor(snapshots[0], 1), planFor(snapshots[1], 2)};
        auto minimised = planFor(snapshots[2], 3);
        minimised.isMinimized = true;
        second->result.plans = {minimised, planFor(snapshots[3], 4)};
        // The issue sits on the same desktop as P4 and carries P4's snapshot id; both together
        // rule the plan out as a candidate.
        second->bindingResult.issues.push_back(WorkspaceRestoreIssue(
            WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueCode::frameFailed,
            WorkspaceRestoreIssueOutcome::failed, snapshots[3]));
        // An issue of another desktop does not count against P1.
        blocked->bindingResult.issues.push_back(WorkspaceRestoreIssue(
            WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueCode::frameFailed,
            WorkspaceRestoreIssueOutcome::failed, snapshots[0]));
        blocked->result.plans = {planFor(snapshots[4], 5, "DISPLAY-B")};
        auto displayB = displayTask("DISPLAY-B", {blocked}, {"SPACE-B1"});
        displayB->isBlocked = true;
        // B is listed before A, so displays[1] is A, and a choice of the first candidate has to
        // pass over B's plan to reach P1.
        session = makeSession({displayB, displayTask("DISPLAY-A", {first, second}, {"SPACE-A1", "SPACE-A2"})});
    }

    // Index i belongs to window i + 1: snapshots[0] is window 1, snapshots[4] is window 5.
    std::vector<Foundation::UUID> snapshots;
    std::shared_ptr<Workspace::WorkspaceRestoreSession> session;
};

// With this fixture only windows 1 and 2 can be chosen. An explicit focus comes first, then the
// window order, then a default focus, then the first candidate.
TEST_F(RestoreFocus, SelectionOrder) {
    // focus and chosen are indexes into snapshots, while windowOrder holds window ids, so chosen 1
    // means window 2. In these rows the log line is expected when a focus is set and the window
    // order does not decide.
    struct Case {
        const char* name;
        std::optional<int> focus;
        bool focusIsDefault;
        std::vector<CGWindowID> windowOrder;
        std::optional<int> chosen;
        bool logged;
    };
    // In the second row, 9 is unknown, 5 is on the blocked display, 3 is minimised and 4 has an
    // issue, so window 2 is the first usable entry. The default focus names window 2 too; only the
    // absent log line shows that the order decided.
    std::vector<Case> cases{
        {"explicit focus beats the window order", 1, false, {1, 2}, 1, true},
        {"window order beats a default focus", 1, true, {9, 5, 3, 4, 2, 1}, 1, false},
        {"default focus without an ordered candidate", 1, true, {9}, 1, true},
        {"explicit focus that is no candidate: window order", 2, false, {2}, 1, false},
        {"default focus that is no candidate: first candidate", 2, true, {}, 0, true},
        {"no focus, nothing ordered: first candidate", std::nullopt, false, {5}, 0, false},
        {"a blocked display's window is no candidate", 4, false, {5}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same session, so both focus fields are written each time, including
        // nullopt to clear the focus of the row before.
        session->focusSnapshotUUID = c.focus ? std::optional(snapshots[static_cast<std::size_t>(*c.focus)]) : std::nullopt;
        session->focusSnapshotWasDefault = c.focusIsDefault;
        runtime->windowOrder = c.windowOrder;
        long before = countOf({"Workspace restore focus selected from frozen plan"});
        auto plan = restorer->selectRestoreFocus(*session);
        // This has to stop the test on a mismatch, because the lines after it dereference c.chosen
        // whenever a plan came back.
        ASSERT_EQ(plan.has_value(), c.chosen.has_value());
        if (plan) {
            EXPECT_EQ(plan->snapshotUUID, snapshots[static_cast<std::size_t>(*c.chosen)]);
        }
        EXPECT_EQ(countOf({"Workspace restore focus selected from frozen plan"}) - before, c.logged ? 1 : 0);
    }
    // Without candidates there is nothing to focus.
    session->displays[1]->isBlocked = true;
    // B was blocked from the start and A is now blocked too, so even the fallback to the first
    // candidate has nothing left.
    EXPECT_EQ(restorer->selectRestoreFocus(*session), std::nullopt);
}

TEST_F(RestoreFocus, FocusingSwitchesOnlyWhenTheWindowsDesktopIsNotShown) {
    // switchAnswer has two roles: a value is what the runtime answers to the switch and also means
    // one switch is expected, while nullopt means no switch may be requested.
    struct Case {
        const char* name;
        std::optional<std::string> space;
        bool fullScreen;
        bool shown;
        std::optional<bool> switchAnswer;
        bool launchDateChanged;
        bool focused;
    };
    // A full-screen window is focused without a switch even though its Space is not among the
    // shown ones. A switch that is answered with false is requested but the window is not focused
    // afterwards. A changed launch date or an unknown desktop ends the attempt before any switch.
    std::vector<Case> cases{
        {"desktop shown", "SPACE-A1", false, true, std::nullopt, false, true},
        {"desktop not shown", "SPACE-A2", false, false, true, false, true},
        {"full screen elsewhere", "FULL-1", true, false, std::nullopt, false, true},
        {"switch not verified", "SPACE-A2", false, false, false, false, false},
        {"launch date changed", "SPACE-A2", false, false, std::nullopt, true, false},
        {"no known desktop", std::nullopt, false, false, std::nullopt, false, false},
    };
    auto failedBefore = countOf({"Workspace restore focus failed", "windowID: 40", "switch"});
    auto unavailableBefore = countOf({"Workspace restore focus target unavailable", "windowID: 40"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // given is the window as the caller remembers it, live is what the runtime reports now.
        // The launch date row makes the two differ under the same window id.
        auto given = liveWindow(40, 8, c.space);
        auto live = given;
        live.snapshot.isFullScreen = c.fullScreen;
        if (c.launchDateChanged) {
            live.processLaunchDate = Foundation::Date{1.0};
        }
        // Recorded calls and answers are cleared for each row; otherwise the sizes checked below
        // would include the switches and focus calls of earlier rows.
        runtime->windows = {live};
        runtime->shownSpaces = {"SPACE-A1", "SPACE-B1"};
        runtime->switches.clear();
        runtime->focused.clear();
        runtime->switchAnswers.clear();
        if (c.switchAnswer) {
            // Rows with an answer also name a Space, so the dereference of c.space holds. A new
            // row with an answer needs one too.
            runtime->switchAnswers[*c.space] = *c.switchAnswer;
        }
        run([&]() -> Task<void> {
            auto focusing = restorer->focusRestoredWindow(given);
            co_await std::move(focusing);
        });
        EXPECT_EQ(runtime->switches.size(), c.switchAnswer ? 1u : 0u);
        EXPECT_EQ(runtime->focused.size(), c.focused ? 1u : 0u);
    }
    // One row fails at the switch. The two unavailable targets counted next are the rows with the
    // changed launch date and with no known desktop.
    EXPECT_EQ(countOf({"Workspace restore focus failed", "windowID: 40", "switch"}) - failedBefore, 1);
    EXPECT_EQ(countOf({"Workspace restore focus target unavailable", "windowID: 40"}) - unavailableBefore, 2);
}

// MARK: - Clean-up

class CleanRestoreDesktop : public RestorerTest {
protected:
    // Starts from a state in which cleaning succeeds: the topology the runtime reports matches the
    // display's Spaces, in the same order. The binding is dereferenced for the progress reset, so
    // the desktop task must have one.
    CleanRestoreDesktop() {
        desktop = desktopTask("DISPLAY-A", "SPACE-A1", {WorkspaceTesting::window("com.example.editor")});
        display = displayTask("DISPLAY-A", {desktop}, {"SPACE-A1", "SPACE-A2"});
        runtime->topologies["DISPLAY-A"] = {"SPACE-A1", "SPACE-A2"};
        session = makeSession({display});
        session->planFrozen = true;
        progress->reset(profile.id, {*desktop->binding});
    }

    // Turns an error thrown by the stage into a returned pointer. Null means the stage ran to its
    // end, which still allows issues on the desktop.
    Task<std::exception_ptr> clean() {
        auto failing = failureOf([this] { return restorer->cleanRestoreDesktop(desktop, display, session); });
        co_return co_await std::move(failing);
    }

    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
    std::shared_ptr<Workspace::WorkspaceRestoreSession> session;
};

// Seven windows are listed for clean-up and two are minimised: 10, which is unchanged, and 15, for
// which the runtime cannot say whether it is on this desktop only.
TEST_F(CleanRestoreDesktop, MinimisesOnlyStrayWindowsThatAreStillTheSameWindowsOnlyThere) {
    auto stray = liveWindow(10, 5, "SPACE-A1");
    auto gone = liveWindow(11, 5, "SPACE-A1");
    auto reused = liveWindow(12, 5, "SPACE-A1");
    auto relaunched = liveWindow(13, 5, "SPACE-A1");
    auto everywhere = liveWindow(14, 5, "SPACE-A1");
    auto unknownSpaces = liveWindow(15, 5, "SPACE-A1");
    auto claimed = liveWindow(16, 5, "SPACE-A1");
    desktop->cleanupWindows = {stray, gone, reused, relaunched, everywhere, unknownSpaces, claimed};
    // Same window id but another process: a window id alone does not prove that this is still the
    // window that was listed.
    auto otherProcess = reused;
    otherProcess.snapshot.appInfo.pid = 6;
    auto laterLaunch = relaunched;
    laterLaunch.processLaunchDate = Foundation::Date{9999};
    // Window 11 is left out, which makes it the one that has disappeared since the list was made.
    runtime->windows = {stray, otherProcess, laterLaunch, everywhere, unknownSpaces, claimed};
    // A clear false keeps window 14 as it is, since it also shows on other desktops. The nullopt
    // for window 15 is not treated as false, so that window is still minimised.
    runtime->onlyInSpace[14] = false;
    runtime->onlyInSpace[15] = std::nullopt;
    // The claim is recorded in the registry and in the session. Nothing else has claimed 16 here,
    // so the grant can be dereferenced.
    auto granted = registry->claim(16, profile.id, Foundation::UUID(), WorkspaceWindowIDRegistry::ClaimPolicy::ifAvailable);
    session->windowClaims.insert_or_assign(Foundation::UUID(), WorkspaceRestoreWindowClaim{*granted});

    // The trailing space ends the id, so a window such as 100 would not match.
    auto requestedBefore = countOf({"Workspace restore minimize requested", "window: windowID: 10 "});
    std::exception_ptr error;
    run([&]() -> Task<void> { error = co_await clean(); });
    EXPECT_FALSE(error);
    // Sorted because the order in which windows are minimised is not part of what is checked.
    std::sort(runtime->minimized.begin(), runtime->minimized.end());
    EXPECT_EQ(runtime->minimized, (std::vector<CGWindowID>{10, 15}));
    EXPECT_TRUE(desktop->didClean);
    // Leaving a window alone is a normal result and records no issue.
    EXPECT_TRUE(desktop->bindingResult.issues.empty());
    EXPECT_EQ(countOf({"Workspace restore minimize requested", "window: windowID: 10 "}) - requestedBefore, 1);
}

// Claims change while a window's Space read is pending; a window claimed meanwhile stays as it is.
TEST_F(CleanRestoreDesktop, AWindowClaimedWhileItsReadWasPendingIsNotMinimised) {
    auto window = liveWindow(20, 5, "SPACE-A1");
    desktop->cleanupWindows = {window};
    runtime->windows = {window};
    // The read takes two seconds and the claim below comes after one, so it lands while the read
    // is pending. Without the delay the read could finish first and the window would rightly be
    // minimised.
    machine->windowServerPace().setDelay(Concurrency::seconds(2));
    runtime->onMembershipRead = [pace = &machine->windowServerPace()] { pace->beginCall(); };
    run([&]() -> Task<void> {
        // Spawned before cleaning starts, so that both run side by side within the same run.
        auto claiming = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await Concurrency::sleep(Concurrency::seconds(1));
            auto granted =
                registry->claim(20, profile.id, Foundation::UUID(), WorkspaceWindowIDRegistry::ClaimPolicy::ifAvailable);
            session->windowClaims.insert_or_assign(Foundation::UUID(), WorkspaceRestoreWindowClaim{*granted});
        });
        auto error = co_await clean();
        EXPECT_FALSE(error);
        // Waits for the claiming task, so it has ended before the run returns and an error in it
        // is not lost.
        auto claimed = claiming.value();
        co_await std::move(claimed);
    });
    machine->windowServerPace().setDelay(Concurrency::Duration::zero());
    EXPECT_TRUE(runtime->minimized.empty());
    EXPECT_TRUE(desktop->didClean);
}

// A minimise that fails becomes an issue on the desktop and not an error of the stage, so didClean
// is still set.
TEST_F(CleanRestoreDesktop, AFailedMinimiseIsAWarningAndTheDesktopStillCounts) {
    auto window = liveWindow(30, 5, "SPACE-A1");
    window.snapshot.appInfo.localizedName = "Notes";
    desktop->cleanupWindows = {window};
    runtime->windows = {window};
    runtime->failingMinimizes = {30};
    run([&]() -> Task<void> { EXPECT_FALSE(co_await clean()); });
    EXPECT_TRUE(desktop->didClean);
    ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
    EXPECT_EQ(desktop->bindingResult.issues[0].code, WorkspaceRestoreIssueCode::minimizeFailed);
    // The issue carries the live window id, which tells the reader which stray window was left
    // open.
    EXPECT_EQ(desktop->bindingResult.issues[0].liveWindowID, 30u);
}

TEST_F(CleanRestoreDesktop, ATimedOutReadEndsTheStageAndCancelsTheOthers) {
    auto first = liveWindow(40, 5, "SPACE-A1");
    auto second = liveWindow(41, 5, "SPACE-A1");
    desktop->cleanupWindows = {first, second};
    runtime->windows = {first, second};
    // The hook ties the membership read to the window server's pace; the stall set next would not
    // reach the read without it.
    runtime->onMembershipRead = [pace = &machine->windowServerPace()] { pace->beginCall(); };
    machine->windowServerPace().stall();
    std::exception_ptr error;
    Concurrency::Duration took{};
    run([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        error = co_await clean();
        // Measured before the release, so the time covers only the stage itself.
        took = Concurrency::ContinuousClock::now() - start;
        // Lets the stalled reads end while the run is still active, so none is left waiting after
        // it.
        machine->windowServerPace().release();
    });
    EXPECT_TRUE(isTimeout(error));
    // Two reads are stalled, yet the stage ends after 5 seconds and not 10: the first timeout ends
    // it. The comparison is exact, so a changed limit has to be changed here too.
    EXPECT_EQ(took, Concurrency::seconds(5));
    EXPECT_TRUE(runtime->minimized.empty());
    EXPECT_FALSE(desktop->didClean);
}

// With no windows to minimise, the stage still compares the display's desktops with what the
// runtime reports.
TEST_F(CleanRestoreDesktop, AnEmptyListStillChecksTheDesktops) {
    run([&]() -> Task<void> { EXPECT_FALSE(co_await clean()); });
    EXPECT_TRUE(desktop->didClean);
    // The desktop is reused from the first run, so the flag has to be cleared for the last check
    // to mean anything.
    desktop->didClean = false;
    // The same two Spaces in swapped order already count as a changed topology, so the comparison
    // is not just one of membership.
    runtime->topologies["DISPLAY-A"] = {"SPACE-A2", "SPACE-A1"};
    run([&]() -> Task<void> {
        auto error = co_await clean();
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::DesktopTopologyChanged>(error), nullptr);
    });
    EXPECT_FALSE(desktop->didClean);
}

// MARK: - Verification

class VerifyRestoreMembers : public RestorerTest {
protected:
    // The session is taken by value, so the coroutine keeps it alive while the lambda refers to
    // it. As in clean(), null means no error; mismatches are found in the desktops' issues.
    Task<std::exception_ptr> verify(std::shared_ptr<Workspace::WorkspaceRestoreSession> session) {
        auto failing = failureOf([&] { return restorer->verifyRestoreMembers(session); });
        co_return co_await std::move(failing);
    }
};

// The first failing test decides, and every window of a pass comes from one read.
TEST_F(VerifyRestoreMembers, MismatchTable) {
    // change edits the plan, the live window or the executed one before the session is built. An
    // empty code means that no issue is expected.
    struct Case {
        const char* name;
        std::function<void(WorkspaceRestorePlan&, std::optional<AXLiveWindowSnapshot>&, AXLiveWindowSnapshot&)> change;
        std::optional<WorkspaceRestoreIssueCode> code;
    };
    using Live = std::optional<AXLiveWindowSnapshot>;
    // Each row changes one thing, or combines several to show which check comes first. A launch
    // date known on one side only counts as a difference, not as unknown.
    std::vector<Case> cases{
        {"as planned", [](auto&, Live&, auto&) {}, std::nullopt},
        {"gone", [](auto&, Live& live, auto&) { live.reset(); }, WorkspaceRestoreIssueCode::moveFailed},
        {"other launch", [](auto&, Live& live, auto&) { live->processLaunchDate = Foundation::Date{1}; },
         WorkspaceRestoreIssueCode::moveFailed},
        {"launch date on one side", [](auto&, Live& live, auto&) { live->processLaunchDate.reset(); },
         WorkspaceRestoreIssueCode::moveFailed},
        {"other desktop", [](auto&, Live& live, auto&) { live->spaceUUID = "SPACE-A2"; },
         WorkspaceRestoreIssueCode::moveFailed},
        {"other display", [](auto&, Live& live, auto&) { live->snapshot.display.displayIdentifier = "DISPLAY-B"; },
         WorkspaceRestoreIssueCode::moveFailed},
        {"minimised and hidden", [](auto&, Live& live, auto&) {
             // Both states differ from the plan, but only the minimised one is reported, which
             // puts that check ahead of the one for a hidden app.
             live->snapshot.isMinimized = true;
             live->snapshot.appHidden = true;
         }, WorkspaceRestoreIssueCode::minimizeFailed},
        {"hidden", [](auto&, Live& live, auto&) { live->snapshot.appHidden = true; },
         WorkspaceRestoreIssueCode::appHideFailed},
        {"full screen, not planned", [](auto&, Live& live, auto&) { live->snapshot.isFullScreen = true; },
         WorkspaceRestoreIssueCode::moveFailed},
        {"full screen as planned, any desktop", [](auto& plan, Live& live, auto&) {
             // For a planned full-screen window the Space is not compared, so FULL-9 passes
             // although the plan is for SPACE-A1.
             plan.isFullScreen = true;
             live->snapshot.isFullScreen = true;
             live->spaceUUID = "FULL-9";
         }, std::nullopt},
        {"full screen on another display", [](auto& plan, Live& live, auto&) {
             // The display still counts in full screen, but the mismatch gets the full-screen code
             // where an ordinary window would get moveFailed.
             plan.isFullScreen = true;
             live->snapshot.isFullScreen = true;
             live->snapshot.display.displayIdentifier = "DISPLAY-B";
         }, WorkspaceRestoreIssueCode::fullScreenFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = WorkspaceTesting::window("com.example.editor");
        auto desktop = desktopTask("DISPLAY-A", "SPACE-A1", {saved});
        desktop->didApplyLayout = true;
        auto plan = planFor(saved.uuid, 50);
        auto executed = liveWindow(50, 5, "SPACE-A1");
        // A separate copy, so a row can change or remove the live window while executed keeps the
        // state to compare with.
        Live live = executed;
        c.change(plan, live, executed);
        desktop->result.plans = {plan};
        desktop->result.restoredWindowIDs = {50};
        // A desktop whose layout stage did not run is neither read nor checked.
        auto unfinished = desktopTask("DISPLAY-A", "SPACE-A2");
        unfinished->result.plans = {planFor(Foundation::UUID(), 51)};
        unfinished->result.restoredWindowIDs = {51};
        auto session = makeSession({displayTask("DISPLAY-A", {desktop, unfinished}, {"SPACE-A1", "SPACE-A2"})});
        // The window as the restore left it. The launch date rows make the live window differ from
        // this entry.
        session->executedWindows[50] = executed;
        runtime->topologies["DISPLAY-A"] = {"SPACE-A1", "SPACE-A2"};
        runtime->windows.clear();
        // In the "gone" row nothing is added, so the read succeeds but returns no window 50.
        if (live) {
            runtime->windows.push_back(*live);
        }
        int reads = runtime->readCount;
        // A mismatch is no error of the stage: the returned pointer is null in every row.
        run([&]() -> Task<void> { EXPECT_FALSE(co_await verify(session)); });
        EXPECT_EQ(runtime->readCount - reads, 1);
        // Asking for exactly window 50 shows that window 51 of the unfinished desktop is left out
        // of the read.
        EXPECT_EQ(runtime->requestedWindowIDs.back(), std::optional(std::set<CGWindowID>{50}));
        if (!c.code) {
            EXPECT_TRUE(desktop->bindingResult.issues.empty());
            EXPECT_EQ(desktop->result.status, WorkspaceRestoreResultStatus::completed);
            continue;
        }
        ASSERT_EQ(desktop->bindingResult.issues.size(), 1u);
        EXPECT_EQ(desktop->bindingResult.issues[0].code, *c.code);
        EXPECT_EQ(desktop->result.status, WorkspaceRestoreResultStatus::partiallyCompleted);
        EXPECT_FALSE(desktop->membersRestored);
        // The log line names the live window when there is one and nil when it has gone.
        EXPECT_EQ(countOf({"Workspace restore member verification mismatch", "snapshotID: " + saved.uuid.uuidString(),
                           live ? "actual: windowID: 50" : "actual: nil"}),
                  1);
    }
}

TEST_F(VerifyRestoreMembers, AChangedDisplayIsBlockedAndTheOthersAreStillChecked) {
    auto saved = WorkspaceTesting::window("com.example.editor");
    auto onA = desktopTask("DISPLAY-A", "SPACE-A1", {saved});
    auto onB = desktopTask("DISPLAY-B", "SPACE-B1", {saved});
    // Both desktops plan window 60 and no live window is set up, so each would report it if it
    // were checked.
    for (auto* desktop : {onA.get(), onB.get()}) {
        desktop->didApplyLayout = true;
        desktop->result.plans = {planFor(saved.uuid, 60, desktop == onA.get() ? "DISPLAY-A" : "DISPLAY-B")};
        desktop->result.restoredWindowIDs = {60};
    }
    auto session = makeSession({displayTask("DISPLAY-A", {onA}, {"SPACE-A1"}),
                                displayTask("DISPLAY-B", {onB}, {"SPACE-B1"})});
    // A was planned with SPACE-A1 alone but now also has SPACE-A9, which blocks it. B matches its
    // plan and goes on to the window check.
    runtime->topologies = {{"DISPLAY-A", {"SPACE-A1", "SPACE-A9"}}, {"DISPLAY-B", {"SPACE-B1"}}};
    // Two issues are recorded in all, the topology one on A and the window one on B, yet the
    // finishing line is expected to count one warning.
    auto finishedWithOneWarning = [] { return countOf({"Workspace restore member verification finished", "warningCount: 1"}); };
    long before = finishedWithOneWarning();
    run([&]() -> Task<void> { EXPECT_FALSE(co_await verify(session)); });
    EXPECT_TRUE(session->displays[0]->isBlocked);
    EXPECT_EQ(onA->bindingResult.issues.at(0).code, WorkspaceRestoreIssueCode::desktopTopologyChanged);
    // The window is missing from the read: B's desktop records it.
    ASSERT_EQ(onB->bindingResult.issues.size(), 1u);
    EXPECT_EQ(onB->bindingResult.issues[0].code, WorkspaceRestoreIssueCode::moveFailed);
    EXPECT_EQ(finishedWithOneWarning() - before, 1);

    // A failed read ends verification before any display is checked.
    runtime->readError = std::make_exception_ptr(std::runtime_error("read failed"));
    long finished = countOf({"Workspace restore member verification finished"});
    run([&]() -> Task<void> { EXPECT_TRUE(co_await verify(session)); });
    EXPECT_EQ(countOf({"Workspace restore member verification finished"}), finished);
    // Still the one issue from the first pass: the failed read added none.
    EXPECT_EQ(onB->bindingResult.issues.size(), 1u);
}

// MARK: - Visible desktops

class RestoreVisibleDesktops : public RestorerTest {
protected:
    // The result tells whether a switch was requested, not whether the desktop was then verified;
    // an unverified switch is found in the display's state.
    Task<bool> restoreVisible(std::shared_ptr<Workspace::WorkspaceRestoreSession> session,
                              std::optional<WorkspaceRestorePlan> focus) {
        auto restoring = restorer->restoreVisibleDesktops(session, focus);
        co_return co_await std::move(restoring);
    }
};

// Rules for a display without the focus window, in order.
TEST_F(RestoreVisibleDesktops, TargetRules) {
    // before is the Space shown on the display earlier, and target is the one the single switch
    // has to go to. The first flag sets the order of the desktops, the others their state.
    struct Case {
        const char* name;
        std::optional<std::string> before;
        bool firstHasWindows;
        bool firstFinished;
        bool firstResolved;
        bool secondFinished;
        std::optional<std::string> target;
    };
    // Row 1 stays with D2 although D3 comes first and has windows. Row 2 passes over the finished
    // D2 because it has no windows. Row 3 takes D2, not D4. In row 4, D3 is resolved but not
    // finished, so the choice falls to D1, which has no task at all.
    std::vector<Case> cases{
        {"1: shown before and still there", "D2", true, true, true, true, "D2"},
        {"2: shown before is gone, first desktop with windows", "GONE", false, true, true, true, "D3"},
        {"3: first with windows unresolved, first finished", std::nullopt, false, true, false, true, "D2"},
        {"4: nothing finished, first desktop", "GONE", false, false, true, false, "D1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = desktopTask("DISPLAY-A", "D2");
        plain->didApplyLayout = c.secondFinished;
        // Without a Space the desktop counts as unresolved, even when its layout stage is marked
        // as finished.
        auto withWindows = desktopTask("DISPLAY-A", c.firstResolved ? std::optional<std::string>("D3") : std::nullopt,
                                       {WorkspaceTesting::window("com.example.editor")});
        withWindows->didApplyLayout = c.firstFinished;
        // A later desktop with windows that is resolved is not searched once the first one is unresolved.
        auto later = desktopTask("DISPLAY-A", "D4", {WorkspaceTesting::window("com.example.mail")});
        later->didApplyLayout = c.secondFinished;
        std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops{plain, withWindows, later};
        // "First" follows the order of this list, so swapping the two shows that a desktop shown
        // before wins regardless of position.
        if (c.firstHasWindows) {
            desktops = {withWindows, plain, later};
        }
        std::map<std::string, std::string> before;
        if (c.before) {
            before["DISPLAY-A"] = *c.before;
        }
        auto session = makeSession({displayTask("DISPLAY-A", desktops, {"D1", "D2", "D3", "D4"})}, before);
        runtime->topologies["DISPLAY-A"] = {"D1", "D2", "D3", "D4"};
        // None of the targets is shown at the start, so every row has to produce a switch that can
        // be checked.
        runtime->shownSpaces = {"ELSEWHERE"};
        runtime->switches.clear();
        bool switched = false;
        run([&]() -> Task<void> { switched = co_await restoreVisible(session, std::nullopt); });
        EXPECT_TRUE(switched);
        EXPECT_EQ(runtime->switches, (std::vector<std::string>{*c.target}));
    }
}

TEST_F(RestoreVisibleDesktops, TheFocusDisplayGoesLastAndAnUnverifiedSwitchBlocksItsDisplay) {
    auto focusDesktop = desktopTask("DISPLAY-A", "A2");
    // Window 70 links the focus plan below to this desktop, which makes A the focus display and A2
    // its target.
    focusDesktop->result.restoredWindowIDs = {70};
    auto displayA = displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "A1"), focusDesktop}, {"A1", "A2"});
    auto displayB = displayTask("DISPLAY-B", {desktopTask("DISPLAY-B", "B1")}, {"B1", "B2"});
    // A is listed first, so the order B2, A2 checked below comes from the focus rule and not from
    // the session. B2 was shown before and is still there, so it is B's target although B has a
    // task for B1 only.
    auto session = makeSession({displayA, displayB}, {{"DISPLAY-B", "B2"}});
    runtime->topologies = {{"DISPLAY-A", {"A1", "A2"}}, {"DISPLAY-B", {"B1", "B2"}}};
    runtime->shownSpaces = {"A1", "B1"};
    runtime->switchAnswers["B2"] = false;
    auto focus = planFor(Foundation::UUID(), 70);
    auto unverified = [] {
        return countOf({"Workspace restore visible desktop verification failed", "display: DISPLAY-B",
                        "targetSpaceUUID: B2"});
    };
    auto stages = [] { return countOf({"Workspace restore stage started", "stage: restoreVisibleDesktop display: DISPLAY-B"}); };
    auto unverifiedBefore = unverified();
    auto stagesBefore = stages();
    bool switched = false;
    run([&]() -> Task<void> { switched = co_await restoreVisible(session, focus); });
    // True even though B could not be verified: one failed display does not stop the focus display
    // from being switched.
    EXPECT_TRUE(switched);
    EXPECT_EQ(runtime->switches, (std::vector<std::string>{"B2", "A2"}));
    EXPECT_TRUE(displayB->isBlocked);
    EXPECT_FALSE(displayA->isBlocked);
    // B2 has no desktop task of its own, so the issue is recorded on the display's first one.
    EXPECT_EQ(displayB->desktops[0]->bindingResult.issues.at(0).code, WorkspaceRestoreIssueCode::spaceSwitchFailed);
    EXPECT_EQ(unverified() - unverifiedBefore, 1);
    EXPECT_EQ(stages() - stagesBefore, 1);

    // Full screen: the focus display stays as it is; shown already: nothing at all.
    runtime->switches.clear();
    // Unblocked and without a failing answer, B is eligible again; that no switch follows is then
    // due to B2 being shown already.
    displayB->isBlocked = false;
    runtime->switchAnswers.clear();
    runtime->shownSpaces = {"A1", "B2"};
    // A shows A1 while the focus window belongs to A2, so without full screen a switch to A2 would
    // be due.
    focus.isFullScreen = true;
    run([&]() -> Task<void> { switched = co_await restoreVisible(session, focus); });
    EXPECT_FALSE(switched);
    EXPECT_TRUE(runtime->switches.empty());
}

} // namespace WorkspaceRestorerCompletionTests
