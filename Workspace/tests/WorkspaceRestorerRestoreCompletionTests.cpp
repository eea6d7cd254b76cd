/*
 * Checks how a restore is summed up and finished. The table tests set flags, statuses and issues
 * on desktop tasks by hand, then compare the status derived for the desktop, for its display and
 * for the whole run. A further test follows windows, layout and bindings into the combined result.
 * The later tests run the closing steps on a session whose windows count as restored already:
 * hiding applications and choosing the focus window, both of which depend on the display being
 * usable.
 */
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/WindowStagesTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerRestoreCompletionTests {

using namespace Workspace;
using namespace WindowStagesTesting;
using RestoreTesting::countOf;
using RestoreTesting::desktopTask;
using RestoreTesting::displayTask;
using RestoreTesting::planFor;
using Status = WorkspaceRestoreResultStatus;
using Concurrency::Task;

// Code and outcome are the same for every severity, so where two cases end differently it is the
// severity that decided it.
WorkspaceRestoreIssue issueOf(WorkspaceRestoreIssueSeverity severity) {
    return WorkspaceRestoreIssue(severity, WorkspaceRestoreIssueCode::frameFailed, WorkspaceRestoreIssueOutcome::failed,
                                 Foundation::UUID());
}

class WorkspaceRestorerRestoreCompletion : public WindowStagesTest {};

// MARK: - Statuses

TEST_F(WorkspaceRestorerRestoreCompletion, DesktopStatus) {
    // own is the status the desktop carries before the call, and expected is what the call makes
    // of it. usable is the opposite of the display's isBlocked.
    struct Case {
        const char* name;
        bool cancelled;
        bool usable;
        bool applied;
        Status own;
        bool restoredAny;
        bool cleaned;
        std::optional<WorkspaceRestoreIssueSeverity> issue;
        Status expected;
    };
    using Severity = WorkspaceRestoreIssueSeverity;
    // Several rows hold a tempting wrong answer. The blocked rows with an applied layout and an
    // own status of completed still end in warning or partiallyCompleted, so on a blocked display
    // the severity of the issues counts and not the desktop's own status. The success row shows
    // the reverse: own is warning and nothing was done, yet completed comes out. Cancellation only
    // replaces the status while the layout has not been applied.
    std::vector<Case> cases{
        {"applied: its own status", false, true, true, Status::partiallyCompleted, true, true, {}, Status::partiallyCompleted},
        {"not applied, windows restored", false, true, false, Status::completed, true, false, {}, Status::partiallyCompleted},
        {"not applied, only cleaned", false, true, false, Status::completed, false, true, {}, Status::partiallyCompleted},
        {"not applied, nothing done", false, true, false, Status::completed, false, false, {}, Status::warning},
        {"blocked with an error issue", false, false, true, Status::completed, true, true, Severity::error, Status::warning},
        {"blocked with a warning issue", false, false, true, Status::completed, true, true, Severity::warning,
         Status::partiallyCompleted},
        {"blocked with a success issue", false, false, false, Status::warning, false, false, Severity::success,
         Status::completed},
        {"cancelled before its layout", true, true, false, Status::completed, true, true, {}, Status::cancelled},
        {"cancelled after its layout: kept", true, true, true, Status::partiallyCompleted, true, true, {},
         Status::partiallyCompleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = desktopTask("DISPLAY-A", "SPACE-A1");
        desktop->didApplyLayout = c.applied;
        desktop->result.status = c.own;
        // The list only has to be non-empty here; no plan or live window stands behind ID 1.
        if (c.restoredAny) {
            desktop->result.restoredWindowIDs = {1};
        }
        desktop->didClean = c.cleaned;
        // The issue goes into the binding's result, not into the desktop's own result, because
        // that is the list the status is derived from.
        if (c.issue) {
            desktop->bindingResult.issues.push_back(issueOf(*c.issue));
        }
        auto display = displayTask("DISPLAY-A", {desktop}, {"SPACE-A1"});
        display->isBlocked = !c.usable;
        EXPECT_EQ(WorkspaceRestorer::restoreDesktopStatus(*desktop, *display, c.cancelled), c.expected);
    }
}

TEST_F(WorkspaceRestorerRestoreCompletion, DisplayAndOverallStatus) {
    // problem adds a warning issue to the first desktop, and changedDesktops gives the display one
    // created desktop. display is the status expected for the display; the one for the whole run
    // is worked out from it below.
    struct Case {
        const char* name;
        std::vector<Status> desktops;
        bool problem;
        bool changedDesktops;
        bool cancelled;
        Status display;
    };
    // One success is enough for partiallyCompleted: warning together with partiallyCompleted gives
    // partiallyCompleted, while warning alone stays warning. A changed desktop count lifts that
    // lone warning to partiallyCompleted, because the screen is no longer as it was.
    std::vector<Case> cases{
        {"no desktop, no issue", {}, false, false, false, Status::completed},
        {"all completed", {Status::completed, Status::completed}, false, false, false, Status::completed},
        {"all completed with a warning issue", {Status::completed}, true, false, false, Status::partiallyCompleted},
        {"one partial", {Status::warning, Status::partiallyCompleted}, false, false, false, Status::partiallyCompleted},
        {"none succeeded", {Status::warning}, false, false, false, Status::warning},
        {"none succeeded, desktops removed", {Status::warning}, false, true, false, Status::partiallyCompleted},
        {"cancelled: completed stays", {Status::completed}, false, false, true, Status::completed},
        {"cancelled: anything else", {Status::partiallyCompleted}, false, false, true, Status::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops;
        for (auto status : c.desktops) {
            // The size is read before the push, so the desktops are named SPACE-A1, SPACE-A2 and
            // so on.
            auto desktop = desktopTask("DISPLAY-A", "SPACE-A" + std::to_string(desktops.size() + 1));
            // An applied layout makes a desktop keep its own status, even in a cancelled run, so
            // the status set below is the one the display sees.
            desktop->didApplyLayout = true;
            desktop->result.status = status;
            desktops.push_back(desktop);
        }
        auto display = displayTask("DISPLAY-A", desktops, {});
        // front() needs at least one desktop, so a row with problem set must list one.
        if (c.problem) {
            desktops.front()->bindingResult.issues.push_back(issueOf(WorkspaceRestoreIssueSeverity::warning));
        }
        display->createdDesktopCount = c.changedDesktops ? 1 : 0;
        auto result = restorer->makeRestoreResult(*makeSession({display}), c.cancelled);
        // Asserted rather than expected, because the next line indexes the list.
        ASSERT_EQ(result.displays.size(), 1u);
        EXPECT_EQ(result.displays[0].status, c.display);
        // Cancellation always shows in the overall status, even where the display keeps its own:
        // in the row "cancelled: completed stays" the display is completed and the run is
        // cancelled. Otherwise the single display's status carries over.
        EXPECT_EQ(result.status, c.cancelled ? Status::cancelled : c.display == Status::completed ? Status::completed
                                             : c.display == Status::partiallyCompleted        ? Status::partiallyCompleted
                                                                                              : Status::warning);
    }
}

// Only the middle desktop restored anything, so a result that simply took the first or the last
// desktop would fail the checks on the target and the layout.
TEST_F(WorkspaceRestorerRestoreCompletion, ResultGathersDesktopsBindingsAndTarget) {
    auto empty = desktopTask("DISPLAY-A", "SPACE-A1", {WorkspaceTesting::window("com.example.a")});
    auto restored = desktopTask("DISPLAY-A", "SPACE-A2", {WorkspaceTesting::window("com.example.b")});
    // The last argument marks the desktop as full screen. It is given a space and, below, a layout
    // text, so that the result can be seen to drop both.
    auto fullScreen = desktopTask("DISPLAY-A", "SPACE-A1", {WorkspaceTesting::window("com.example.c", true)}, true);
    restored->didApplyLayout = true;
    restored->result.restoredWindowIDs = {7};
    restored->result.plans = {planFor(Foundation::UUID(), 7)};
    restored->result.layoutSnapshot = "{\"tree\":1}";
    restored->result.shouldRestoreBSPTree = true;
    restored->createdSpaceCount = 1;
    fullScreen->result.layoutSnapshot = "unused";
    auto display = displayTask("DISPLAY-A", {empty, restored, fullScreen}, {"SPACE-A1", "SPACE-A2"});
    auto result = restorer->makeRestoreResult(*makeSession({display}), false);

    EXPECT_EQ(result.profileID, profile.id);
    // The target comes from the desktop with restored windows, not from SPACE-A1, which is first
    // in the list.
    EXPECT_EQ(result.targetSpaceUUID, "SPACE-A2");
    EXPECT_EQ(result.layoutSnapshot, "{\"tree\":1}");
    EXPECT_EQ(result.spaceResolutionSource, WorkspaceRestoreSpaceResolutionSource::profileIndex);
    EXPECT_TRUE(result.shouldRestoreBSPTree);
    EXPECT_EQ(result.restoredWindowIDs, std::vector<CGWindowID>{7});
    ASSERT_EQ(result.desktops.size(), 3u);
    // A full-screen desktop reports neither space nor layout, and counts as having skipped its
    // layout although no flag was set on it.
    EXPECT_EQ(result.desktops[2].targetSpaceUUID, std::nullopt);
    EXPECT_EQ(result.desktops[2].layoutSnapshot, std::nullopt);
    EXPECT_TRUE(result.desktops[2].didSkipUnchangedLayout);
    // Bindings follow the order of the desktops, so index 1 is the restored one.
    ASSERT_EQ(result.bindings.size(), 3u);
    EXPECT_EQ(result.bindings[1].bindingID, restored->binding->id);
    EXPECT_EQ(result.bindings[1].createdSpaceCount, 1);
    EXPECT_EQ(result.bindings[1].displayIdentifier, "DISPLAY-A");

    // Without displays the result builder itself says completed. The emptyProfile status that a
    // run without displays ends with is given by performRestore.
    auto none = restorer->makeRestoreResult(*makeSession({}), false);
    EXPECT_EQ(none.status, Status::completed);
    EXPECT_EQ(none.targetSpaceUUID, std::nullopt);
    EXPECT_TRUE(none.desktops.empty() && none.displays.empty());
}

// MARK: - Hidden applications

class HiddenApplications : public WorkspaceRestorerRestoreCompletion {
protected:
    // Restored windows of three applications on one finished desktop: pid 1 with windows 11 (saved hidden) and
    // 12 (saved visible), pid 2 with 21 and 22 (both saved hidden), pid 3 with 31 (saved hidden, full screen).
    HiddenApplications() {
        desktop = desktopTask("DISPLAY-A", "SPACE-A1");
        // Without an applied layout the desktop would be passed over and no application would be
        // hidden.
        desktop->didApplyLayout = true;
        // Enters one window in the three places hiding needs to agree: the plan with the saved
        // state, the runtime's live windows, and the snapshots the session keeps by window ID.
        auto add = [&](CGWindowID windowID, std::int32_t pid, bool hidden, bool fullScreen) {
            auto plan = planFor(Foundation::UUID(), windowID);
            plan.appHidden = hidden;
            plan.isFullScreen = fullScreen;
            desktop->result.plans.push_back(plan);
            auto live = RestoreTesting::liveWindow(windowID, pid, "SPACE-A1");
            runtime->windows.push_back(live);
            executed[windowID] = live;
        };
        // The two windows of pid 2 are kept apart on purpose: grouping by application must not
        // rely on neighbouring plans.
        add(21, 2, true, false);
        add(11, 1, true, false);
        add(12, 1, false, false);
        add(22, 2, true, false);
        add(31, 3, true, true);
        display = displayTask("DISPLAY-A", {desktop}, {"SPACE-A1"});
        session = makeSession({display});
        session->executedWindows = executed;
    }
    void hide() {
        run([&]() -> Task<void> {
            auto hiding = restorer->applyRestoredAppHiddenStates(session);
            co_await std::move(hiding);
        });
    }
    std::map<CGWindowID, AXLiveWindowSnapshot> executed;
};

TEST_F(HiddenApplications, HidesOnlyApplicationsSavedHiddenThroughout) {
    hide();
    // Pid 1 drops out because window 12 was saved visible, and pid 3 because its window is full
    // screen. Pid 2 is read once, through its first window 21, and hidden once for both of its
    // windows.
    EXPECT_EQ(stages->calls, (std::vector<std::string>{"read:21", "hide:2"}));
    EXPECT_TRUE(desktop->bindingResult.issues.empty());

    // Already hidden when read again: no request, no line.
    stages->calls.clear();
    // The first hide() has logged its request already, so only the difference counts.
    long before = countOf({"Workspace restore app-hide requested"});
    hide();
    EXPECT_EQ(stages->calls, std::vector<std::string>{"read:21"});
    EXPECT_EQ(countOf({"Workspace restore app-hide requested"}) - before, 0);
}

TEST_F(HiddenApplications, FailedHideWarnsEverySavedHiddenWindow) {
    stages->refused = {"hide"};
    // Starts from full success, so that the lowered status and flag below can only come from the
    // failed hide.
    desktop->result.status = Status::completed;
    desktop->membersRestored = true;
    hide();
    auto warnings = desktop->bindingResult.warningIssues();
    // The application is asked once, but each of its windows saved hidden, 21 and 22, gets its own
    // warning.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].code, WorkspaceRestoreIssueCode::appHideFailed);
    EXPECT_EQ(desktop->result.status, Status::partiallyCompleted);
    EXPECT_FALSE(desktop->membersRestored);
}

TEST_F(HiddenApplications, BlockedDisplaysAndUnfinishedDesktopsAreLeftAlone) {
    // Each call breaks one condition alone: first a blocked display with an applied layout, then a
    // usable display without one. The calls are not cleared in between, so the final check covers
    // both.
    display->isBlocked = true;
    hide();
    desktop->didApplyLayout = false;
    display->isBlocked = false;
    hide();
    EXPECT_TRUE(stages->calls.empty());
}

TEST_F(WorkspaceRestorerRestoreCompletion, CompletionFixesTheFocusWindowOnAUsableDisplay) {
    auto saved = addSaved(12, 1);
    buildSession();
    auto plan = planFor(saved.uuid, 12);
    // The target is the frame the window already has, so completion finds nothing out of place to
    // warn about.
    plan.targetFrame = stages->find(12)->snapshot.frame;
    desktop->didApplyLayout = true;
    desktop->result.plans = {plan};
    desktop->result.restoredWindowIDs = {12};
    session->executedWindows[12] = *stages->find(12);
    runtime->shownSpaces = {"SPACE-A1"};
    long before = countOf({"Workspace restore stage completed", "stage: restoreVisibleDesktops"});
    for (bool blocked : {false, true}) {
        display->isBlocked = blocked;
        // Must be cleared for each pass; otherwise the window chosen in the usable pass would
        // still be there in the blocked one.
        session->finalFocusWindow.reset();
        WorkspaceRestoreResult result;
        run([&]() -> Task<void> {
            auto completing = restorer->completeRestore(session);
            result = co_await std::move(completing);
        });
        EXPECT_EQ(session->finalFocusWindow.has_value(), !blocked);
        // Blocking alone does not lower the status: no issue was recorded, so both passes end
        // completed.
        EXPECT_EQ(result.status, Status::completed);
        EXPECT_EQ(result.restoredWindowIDs, std::vector<CGWindowID>{12});
        EXPECT_TRUE(desktop->bindingResult.issues.empty());
    }
    // One completed line for each pass, so the stage also runs to its end on the blocked display.
    EXPECT_EQ(countOf({"Workspace restore stage completed", "stage: restoreVisibleDesktops"}) - before, 2);
}

} // namespace WorkspaceRestorerRestoreCompletionTests
