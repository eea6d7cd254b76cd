/*
 * Checks the record of a restore's progress: rows of bindings and their windows, a phase for the
 * whole and for each display, and the notifications a reader gets. Tests of rows fill them first,
 * with `seedRows` from a profile or `reset` from bare bindings, then drive them by binding and
 * window identifiers and read the state back. No progress object passes from one test to another.
 * The last test counts notifications with `notificationsFor`, and there the order of steps
 * matters, because later counts build on what earlier steps left.
 */
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace WorkspaceRestoreProgressTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using Progress = Workspace::WorkspaceRestoreProgress;
using Phase = Progress::Phase;
using BindingPhase = Progress::BindingPhase;
using WindowPhase = Progress::WindowPhase;

// Display names are those of the simulated Mac's connected screens where there is one.
class WorkspaceRestoreProgress : public WindowToolsTesting::SimulatedMac {
protected:
    WorkspaceRestoreProgress() : SimulatedMac(world(WindowToolsTesting::twoDisplayWorld)) {}
};

// How many notifications `change` causes for a reader of `read`: the reader tracks again after each one, as a view
// that redraws does.
int notificationsFor(const std::function<void()>& read, const std::function<void()>& change) {
    // The last tracking stays armed after the count is taken; it must then find nothing to count into.
    struct Counter {
        std::function<void()> read;
        int count = 0;
        bool counting = true;
    };
    // Shared ownership keeps the counter alive for the tracking still armed when the function
    // returns; a counter on the stack would be gone by then.
    auto counter = std::make_shared<Counter>(Counter{read});
    std::function<void(std::shared_ptr<Counter>)> track = [&track](std::shared_ptr<Counter> state) {
        auto again = track;
        // A tracking reports a single change and is then spent. Calling `again` in the callback
        // reads and arms once more, so two writes inside one `change` count as 2 rather than 1.
        Observation::withObservationTracking(state->read, [state, again] {
            if (state->counting) {
                ++state->count;
                again(state);
            }
        });
    };
    track(counter);
    change();
    // From here a late notification ends at the `counting` check. Without this it would call
    // `again`, whose body reaches the local `track` by reference after this function has returned.
    counter->counting = false;
    return counter->count;
}

// A profile whose first layout sits on the second desktop of display B, while the layout was recorded on A.
struct SeedFixture {
    WorkspaceProfile profile = emptyProfile();
    WorkspaceBinding moved;
    WorkspaceBinding unassigned;

    // The bindings cover both ways to a row's display: `moved` has a relationship to a desktop,
    // `unassigned` has none. The profile copies them at the end, so they must be complete before
    // `profile.bindings` is set.
    SeedFixture() {
        auto unnamed = window("");
        unnamed.appInfo.localizedName = "";
        moved = layout(display("DISPLAY-A"), {window("com.example.editor"), unnamed});
        unassigned = layout(display("DISPLAY-C"), {window("com.example.mail")});
        TargetDisplay displayB{display("DISPLAY-B"), {}};
        // Two desktops, so that a relationship to the second gives index 1, which cannot be
        // mistaken for a default of 0.
        displayB.desktops = {TargetDesktop{Foundation::UUID(), displayB.display, false},
                             TargetDesktop{Foundation::UUID(), displayB.display, false}};
        auto secondNamed = display("DISPLAY-B");
        secondNamed.name = "Later name";
        TargetDisplay unnamedDisplay{display("DISPLAY-U"), {}};
        unnamedDisplay.display.name = std::nullopt;
        profile.displays = {displayB, TargetDisplay{secondNamed, {}}, unnamedDisplay};
        profile.bindings = {moved, unassigned};
        profile.bindingRelationships = {BindingRelationship{moved.id, displayB.desktops[1].id}};
    }
};

TEST_F(WorkspaceRestoreProgress, ANewProgressIsIdleAndPresented) {
    Progress progress;
    EXPECT_EQ(progress.phase(), Phase::idle);
    EXPECT_TRUE(progress.shouldPresentStatus());
    EXPECT_FALSE(progress.isInProgress());
    EXPECT_EQ(progress.errorMessage(), std::nullopt);
}

TEST_F(WorkspaceRestoreProgress, SeedingMovesRowsToTheirTargetDesktopAndFillsFallbackNames) {
    SeedFixture fixture;
    Progress progress;
    // A result and an order as an earlier run would leave them, set so that the checks below can
    // tell clearing from never having been set.
    progress.setResult(WorkspaceRestoreResult{});
    progress.setNextEntryOrder(7);
    progress.seedRows(fixture.profile, {fixture.moved, fixture.unassigned});

    EXPECT_EQ(progress.phase(), Phase::preparing);
    EXPECT_TRUE(progress.isInProgress());
    EXPECT_EQ(progress.profileID(), fixture.profile.id);
    EXPECT_EQ(progress.result(), std::nullopt);
    EXPECT_EQ(progress.nextEntryOrder(), 0);
    // Names come from the profile's displays alone, the first of a repeated identifier winning.
    std::map<std::string, std::string> names{{"DISPLAY-B", "External"}, {"DISPLAY-U", "Unknown display"}};
    // The row on DISPLAY-C adds no entry, because the profile has no target display with that
    // identifier; the row carries the name itself.
    EXPECT_EQ(progress.displayNames(), names);

    ASSERT_EQ(progress.bindings().size(), 2u);
    const auto& moved = progress.bindings()[0];
    EXPECT_EQ(moved.displayIdentifier, "DISPLAY-B");
    EXPECT_EQ(moved.desktopID, fixture.profile.displays[0].desktops[1].id);
    EXPECT_EQ(moved.desktopIndex, 1);
    ASSERT_EQ(moved.windows.size(), 2u);
    EXPECT_EQ(moved.windows[0].bundleIdentifier, "com.example.editor");
    EXPECT_EQ(moved.windows[1].appName, "Unknown application");
    EXPECT_EQ(moved.windows[1].bundleIdentifier, "");
    // A layout without a desktop keeps the display it was recorded on.
    const auto& unassigned = progress.bindings()[1];
    EXPECT_EQ(unassigned.displayIdentifier, "DISPLAY-C");
    EXPECT_EQ(unassigned.displayName, "DISPLAY-C name");
    EXPECT_EQ(unassigned.desktopID, std::nullopt);
    EXPECT_EQ(unassigned.desktopIndex, std::nullopt);
}

// With no bindings there are no rows, but the phase still goes to preparing and the names are
// still collected. Three displays give two names, since DISPLAY-B occurs twice.
TEST_F(WorkspaceRestoreProgress, SeedingWithoutBindingsNamesTheProfilesDisplays) {
    SeedFixture fixture;
    Progress progress;
    progress.seedRows(fixture.profile, {});
    EXPECT_TRUE(progress.bindings().empty());
    EXPECT_EQ(progress.displayNames().size(), 2u);
    EXPECT_EQ(progress.phase(), Phase::preparing);
}

// `finishBinding` with each phase and result: how the pending windows settle; a window already done keeps its state.
TEST_F(WorkspaceRestoreProgress, FinishBindingSettlesPendingWindows) {
    auto issue = [](WorkspaceRestoreIssueSeverity severity, WorkspaceRestoreIssueCode code, std::string detail) {
        return WorkspaceRestoreIssue(severity, code,
                                     severity == WorkspaceRestoreIssueSeverity::error
                                         ? WorkspaceRestoreIssueOutcome::blocked
                                         : WorkspaceRestoreIssueOutcome::failed,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, detail);
    };
    auto success = issue(WorkspaceRestoreIssueSeverity::success, WorkspaceRestoreIssueCode::newWindowNotAllowed, "s");
    auto warning = issue(WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueCode::moveFailed, "moved badly");
    auto error = issue(WorkspaceRestoreIssueSeverity::error, WorkspaceRestoreIssueCode::layoutFailed, "blocked");
    auto resultWith = [](std::vector<WorkspaceRestoreIssue> issues) {
        WorkspaceRestoreBindingResult result;
        result.issues = std::move(issues);
        return std::optional(result);
    };
    struct Case {
        const char* name;
        BindingPhase phase;
        std::optional<WorkspaceRestoreBindingResult> result;
        WindowPhase settled;
        std::optional<WorkspaceRestoreIssueCode> code;
        std::optional<std::string> text;
    };
    // With the phase finished the pending window is left alone, even with a warning in the result.
    // With the phase warning it becomes success if a success is the sole issue; a warning or an
    // error beside it, or no result at all, gives warning. The code comes from the success issue
    // and the text from the warnings, joined by line breaks with repeats kept, so "moved badly"
    // twice gives two lines. An error adds no text, which is why "success and error" expects none.
    std::vector<Case> cases{
        {"finished leaves windows", BindingPhase::finished, resultWith({warning}), WindowPhase::pending, std::nullopt,
         std::nullopt},
        {"warning without result", BindingPhase::warning, std::nullopt, WindowPhase::warning, std::nullopt,
         std::nullopt},
        {"success only", BindingPhase::warning, resultWith({success}), WindowPhase::success,
         WorkspaceRestoreIssueCode::newWindowNotAllowed, std::nullopt},
        {"success and warning", BindingPhase::warning, resultWith({success, warning}), WindowPhase::warning,
         WorkspaceRestoreIssueCode::newWindowNotAllowed, "moved badly"},
        {"success and error", BindingPhase::warning, resultWith({success, error}), WindowPhase::warning,
         WorkspaceRestoreIssueCode::newWindowNotAllowed, std::nullopt},
        {"warning only", BindingPhase::warning, resultWith({warning, warning}), WindowPhase::warning, std::nullopt,
         "moved badly\nmoved badly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto binding = layout(display("DISPLAY-A"), {window("com.example.a"), window("com.example.b")});
        Progress progress;
        progress.reset(Foundation::UUID(), {binding});
        // Finish the first window before its row, so that one call to `finishBinding` meets both a
        // done and a pending window.
        progress.updateWindowPhase(binding.windows[0].uuid, binding.id, WindowPhase::finished);
        progress.finishBinding(binding.id, c.phase, c.result);

        const auto& row = progress.bindings()[0];
        EXPECT_EQ(row.phase, c.phase);
        EXPECT_EQ(row.result, c.result);
        EXPECT_EQ(row.windows[0].phase, WindowPhase::finished);
        EXPECT_EQ(row.windows[1].phase, c.settled);
        EXPECT_EQ(row.windows[1].issueCode, c.code);
        EXPECT_EQ(row.windows[1].warningDescription, c.text);
    }
}

// Orders count from 0 by time of starting, not by place in the list: the third window starts first
// and gets 0, the first window follows with 1.
TEST_F(WorkspaceRestoreProgress, EntryOrdersFollowTheOrderWindowsStart) {
    auto binding = layout(display("DISPLAY-A"), {window("a"), window("b"), window("c")});
    Progress progress;
    progress.reset(Foundation::UUID(), {binding});
    const auto& ids = binding.windows;
    progress.markWindowStarted(ids[2].uuid, binding.id);
    // A second start of the same window must not use up a number, or the first window would get 2
    // and the next order would be 3.
    progress.markWindowStarted(ids[2].uuid, binding.id);
    progress.markWindowStarted(ids[0].uuid, binding.id);
    EXPECT_TRUE(progress.bindings()[0].hasStarted);
    EXPECT_EQ(progress.bindings()[0].windows[2].entryOrder, 0);
    EXPECT_EQ(progress.bindings()[0].windows[0].entryOrder, 1);
    EXPECT_EQ(progress.nextEntryOrder(), 2);

    // Back to pending: the old order is gone and a restart takes the next free one.
    progress.updateWindowPhase(ids[2].uuid, binding.id, WindowPhase::pending);
    EXPECT_EQ(progress.bindings()[0].windows[2].entryOrder, std::nullopt);
    progress.markWindowStarted(ids[1].uuid, binding.id);
    progress.markWindowStarted(ids[2].uuid, binding.id);
    // The counter does not go back to fill the gap: 0 was given up, but the next two starts take 2
    // and 3.
    EXPECT_EQ(progress.bindings()[0].windows[1].entryOrder, 2);
    EXPECT_EQ(progress.bindings()[0].windows[2].entryOrder, 3);

    // A window that is done does not start.
    auto other = layout(display("DISPLAY-A"), {window("d")});
    progress.reset(Foundation::UUID(), {other});
    progress.updateWindowPhase(other.windows[0].uuid, other.id, WindowPhase::finished);
    progress.markWindowStarted(other.windows[0].uuid, other.id);
    EXPECT_EQ(progress.bindings()[0].windows[0].entryOrder, std::nullopt);
    EXPECT_FALSE(progress.bindings()[0].hasStarted);
}

// Rows and windows are settled separately. A finished row keeps its phase while its open window
// turns to warning; a row not yet finished gets the warning for itself as well as for its window.
TEST_F(WorkspaceRestoreProgress, MarkPendingAsWarningReachesWindowsOfFinishedRows) {
    auto first = layout(display("DISPLAY-A"), {window("a"), window("b")});
    auto second = layout(display("DISPLAY-A"), {window("c")});
    Progress progress;
    progress.reset(Foundation::UUID(), {first, second});
    progress.updateWindowPhase(first.windows[0].uuid, first.id, WindowPhase::finished);
    // Finishing with this phase leaves the second window open, which sets up the case under test:
    // a finished row with a window that is not done.
    progress.finishBinding(first.id, BindingPhase::finished);
    progress.markWindowStarted(first.windows[1].uuid, first.id);
    progress.markPendingAsWarning("It failed.");

    const auto& rows = progress.bindings();
    EXPECT_EQ(rows[0].phase, BindingPhase::finished);
    EXPECT_EQ(rows[0].windows[0].phase, WindowPhase::finished);
    EXPECT_EQ(rows[0].windows[1].phase, WindowPhase::warning);
    EXPECT_EQ(rows[0].windows[1].warningDescription, "It failed.");
    EXPECT_EQ(rows[0].windows[1].entryOrder, 0);
    EXPECT_EQ(rows[1].phase, BindingPhase::warning);
    EXPECT_EQ(rows[1].windows[0].phase, WindowPhase::warning);
}

TEST_F(WorkspaceRestoreProgress, PhaseFollowsTheDisplaysByPriority) {
    struct Case {
        std::map<std::string, Phase> displays;
        Phase expected;
    };
    // Cleaning on A gives way to restoring or applying layouts on B, so the first entry does not
    // decide. Where no display has a phase that counts, as with an empty map or focusing alone,
    // the overall phase stays at the planning set before the refresh.
    std::vector<Case> cases{
        {{}, Phase::planning},
        {{{"A", Phase::cleaning}, {"B", Phase::restoring}}, Phase::restoring},
        {{{"A", Phase::cleaning}, {"B", Phase::applyingLayouts}}, Phase::applyingLayouts},
        {{{"A", Phase::cleaning}, {"B", Phase::cleaning}}, Phase::cleaning},
        {{{"A", Phase::focusing}}, Phase::planning},
    };
    for (const auto& c : cases) {
        Progress progress;
        progress.setPhase(Phase::planning);
        progress.setDisplayPhases(c.displays);
        progress.refreshPhaseFromDisplayPhases();
        EXPECT_EQ(progress.phase(), c.expected);
    }
}

TEST_F(WorkspaceRestoreProgress, ErrorMessageLeavesOutCancellation) {
    Progress progress;
    progress.setError(WorkspaceRestoreError(WorkspaceRestoreError::Cancelled{}));
    EXPECT_EQ(progress.errorMessage(), std::nullopt);
    WorkspaceRestoreError failure(WorkspaceRestoreError::StoreUnavailable{});
    progress.setError(failure);
    EXPECT_EQ(progress.errorMessage(), failure.description());
}

// Whole values notify only when they differ; changes in place notify every time, each change on its own.
TEST_F(WorkspaceRestoreProgress, ObserversAreToldOfRealAndInPlaceChanges) {
    auto binding = layout(display("DISPLAY-A"), {window("a"), window("b")});
    Progress progress;
    progress.reset(Foundation::UUID(), {binding});
    // The value is thrown away: the read alone registers the property with the tracking.
    auto readPhase = [&] { (void)progress.phase(); };
    auto readBindings = [&] { (void)progress.bindings(); };
    auto readDisplays = [&] { (void)progress.displayPhases(); };

    // `reset` has already put the phase at preparing, so setting it again makes no difference;
    // planning does, and counts once.
    EXPECT_EQ(notificationsFor(readPhase, [&] { progress.setPhase(Phase::preparing); }), 0);
    EXPECT_EQ(notificationsFor(readPhase, [&] { progress.setPhase(Phase::planning); }), 1);
    EXPECT_EQ(notificationsFor([&] { (void)progress.result(); }, [&] { progress.setResult(std::nullopt); }), 0);
    EXPECT_EQ(notificationsFor(readBindings, [&] { progress.setBindings(progress.bindings()); }), 0);
    EXPECT_EQ(notificationsFor(readDisplays, [&] { progress.setDisplayPhases({}); }), 0);

    // Done once outside the count, so that the counted call finds the row already started. That
    // call writes the same value in place and still notifies.
    progress.markBindingStarted(binding.id);
    EXPECT_EQ(notificationsFor(readBindings, [&] { progress.markBindingStarted(binding.id); }), 1);
    EXPECT_EQ(notificationsFor(readDisplays, [&] { progress.clearDisplayPhases(); }), 1);
    EXPECT_EQ(notificationsFor(readDisplays, [&] {
                  progress.setDisplayPhase("A", Phase::cleaning);
                  progress.setDisplayPhase("A", Phase::cleaning);
              }),
              2);
    // Phase, code and text of each of the two pending windows, after the row's phase: seven changes.
    EXPECT_EQ(notificationsFor(readBindings, [&] { progress.finishBinding(binding.id, BindingPhase::warning); }), 7);
    // The step above settled this window as warning. Going back to pending does not touch the
    // counter, so its reader is not told. It also gives the start counted next a pending window to
    // work on.
    EXPECT_EQ(notificationsFor([&] { (void)progress.nextEntryOrder(); },
                               [&] { progress.updateWindowPhase(binding.windows[0].uuid, binding.id,
                                                                WindowPhase::pending); }),
              0);
    EXPECT_EQ(notificationsFor([&] { (void)progress.nextEntryOrder(); },
                               [&] { progress.markWindowStarted(binding.windows[0].uuid, binding.id); }),
              1);
    // Identifiers of no row change nothing and tell nobody.
    EXPECT_EQ(notificationsFor(readBindings,
                               [&] {
                                   // The first two calls name an unknown binding, the last two a
                                   // known binding with an unknown window.
                                   progress.markBindingStarted(Foundation::UUID());
                                   progress.finishBinding(Foundation::UUID(), BindingPhase::finished);
                                   progress.markWindowStarted(Foundation::UUID(), binding.id);
                                   progress.updateWindowPhase(Foundation::UUID(), binding.id, WindowPhase::success);
                               }),
              0);
}

} // namespace WorkspaceRestoreProgressTests
