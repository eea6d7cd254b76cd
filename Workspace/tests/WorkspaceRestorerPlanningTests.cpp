/*
 * Checks how a workspace profile becomes a restore session, and which window the restore picks for
 * the focus. The planning tests build a profile, pass it through plan() and read the display and
 * desktop tasks of the session, or the error that stopped it. A wrapper around the simulated
 * runtime counts the precondition checks, so a test can tell how far planning got. The focus test
 * does not plan: it builds display tasks and window claims by hand, because a freshly planned
 * session has no claims yet.
 */
#include "Platform/Concurrency/TaskContext.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/PlanningTesting.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerPlanningTests {

using namespace Workspace;
using namespace RestoreTesting;
using PlanningTesting::DesktopSpec;
using PlanningTesting::ForwardingRuntime;
using PlanningTesting::ProfileBuilder;

// A layout with one window. Planning tells three states of a desktop apart: no layout (nullopt), a
// layout with an empty window list, and a layout with windows like this one. In partial mode only
// the last gets a desktop task.
std::vector<AXWindowSnapshot> someWindows() { return {WorkspaceTesting::window("com.example.editor")}; }

// Planning over a runtime that counts its precondition checks; the simulated Mac shows SPACE-A1 and SPACE-B1.
class PlanRestoreSession : public RestorerTest {
protected:
    // Assigned in the body, after the default initialisers have made the forwarding runtime. The
    // planner has to be built on that wrapper and not on the plain runtime, or preconditionChecks
    // would stay at 0.
    PlanRestoreSession() { planner = WorkspaceRestorer::make(store, planning, registry, Concurrency::seconds(0.3), nullptr); }

    // Runs planning to its end and returns the session, or null when planning failed. With an
    // error pointer the failure is handed out there, and a success sets it to null. Without one
    // the failure is rethrown, so a test that expects success cannot miss it.
    std::shared_ptr<WorkspaceRestoreSession> plan(const WorkspaceProfile& planned,
                                                  WorkspaceRestorePolicy policy = WorkspaceRestorePolicy::completeWorkspace,
                                                  std::exception_ptr* error = nullptr) {
        std::shared_ptr<WorkspaceRestoreSession> session;
        run([&]() -> Task<void> {
            // Hides the member of the same name, which is not needed in here because the planner
            // already holds it.
            auto planning = [&]() -> Task<void> {
                auto making = planner->planRestoreSession(planned, store, policy, progress);
                session = co_await std::move(making);
            };
            auto failing = failureOf(planning);
            auto failure = co_await std::move(failing);
            if (error) {
                *error = failure;
            } else if (failure) {
                std::rethrow_exception(failure);
            }
        });
        return session;
    }

    std::shared_ptr<ForwardingRuntime> planning = std::make_shared<ForwardingRuntime>(runtime);
    std::shared_ptr<WorkspaceRestorer> planner;
};

// The required count is the highest task index plus one, since the desktops to the left must exist
// as well: C at index 2 needs 3 desktops even in partial mode, where A and B get no task. A
// full-screen desktop has index -1 and adds nothing, but a display with only such a desktop still
// requires 1.
TEST_F(PlanRestoreSession, ModesDecideTheDesktopsAndTheRequiredCount) {
    using Mode = WorkspaceRestoreMode;
    struct Case {
        const char* name;
        Mode mode;
        std::vector<DesktopSpec> desktops;
        // Desktop name and index of every task, in task order; empty: the display takes no part.
        std::vector<std::pair<std::string, std::int64_t>> tasks;
        // Not compared when tasks is empty, because the display then has no task to read it from.
        std::int64_t requiredCount;
    };
    // A present but empty window list, so that the entries below mean a layout without windows and
    // not a missing layout.
    std::vector<AXWindowSnapshot> none;
    std::vector<Case> cases{
        {"partial: only C and F have windows", Mode::partial,
         {{"A", std::nullopt}, {"B", none}, {"C", someWindows()}, {"F", someWindows(), true}},
         {{"C", 2}, {"F", -1}}, 3},
        {"full: every regular desktop and F", Mode::full,
         {{"A", std::nullopt}, {"B", none}, {"C", someWindows()}, {"F", someWindows(), true}},
         {{"A", 0}, {"B", 1}, {"C", 2}, {"F", -1}}, 3},
        {"partial: only a full-screen desktop", Mode::partial,
         {{"A", none}, {"F", someWindows(), true}}, {{"F", -1}}, 1},
        {"full: no regular desktop at all", Mode::full, {{"F", someWindows(), true}}, {{"F", -1}}, 1},
        {"full: full-screen layout without windows", Mode::full,
         {{"A", std::nullopt}, {"F", none, true}}, {{"A", 0}}, 1},
        {"partial: nothing with windows", Mode::partial, {{"A", none}, {"F", none, true}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileBuilder builder(c.mode);
        // DISPLAY-B has a window in every case, so the session is never empty. When DISPLAY-A
        // drops out, the size falls from 2 to 1 and back() still finds DISPLAY-B.
        builder.display("DISPLAY-A", c.desktops).display("DISPLAY-B", {{"B1", someWindows()}});
        auto session = plan(builder.profile);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->displays.size(), c.tasks.empty() ? 1U : 2U);
        EXPECT_EQ(session->displays.back()->target.display.displayIdentifier, "DISPLAY-B");
        // front() would be DISPLAY-B here, whose tasks the case does not describe.
        if (c.tasks.empty()) {
            continue;
        }
        const auto& display = *session->displays.front();
        EXPECT_EQ(display.requiredCount, c.requiredCount);
        std::vector<std::pair<std::string, std::int64_t>> tasks;
        for (const auto& desktop : display.desktops) {
            // The name is looked up from the target's id, so the comparison proves which desktop
            // became a task as well as its index and place in the order.
            tasks.emplace_back(builder.nameOf(desktop->target.id), desktop->index);
            // Every result starts as a warning; a desktop without a layout is named by its own id.
            EXPECT_EQ(desktop->result.status, WorkspaceRestoreResultStatus::warning);
            EXPECT_EQ(desktop->result.profileID, builder.profile.id);
            EXPECT_EQ(desktop->bindingResult.status, WorkspaceRestoreResultStatus::warning);
            EXPECT_EQ(desktop->bindingResult.displayIdentifier, "DISPLAY-A");
            EXPECT_EQ(desktop->bindingResult.bindingID,
                      desktop->binding ? desktop->binding->id : desktop->target.id);
        }
        EXPECT_EQ(tasks, c.tasks);
    }
}

TEST_F(PlanRestoreSession, SessionRecordsTheDesktopsShownBeforeTheRestore) {
    ProfileBuilder builder;
    builder.display("DISPLAY-A", {{"A1", someWindows()}});
    // Two screens on one display: the later one is kept; an unknown Space is skipped.
    runtime->shownSpaces = {"SPACE-A1", "SPACE-B1", "SPACE-A2", "NOT-A-SPACE"};
    auto session = plan(builder.profile);
    ASSERT_TRUE(session);
    // Each shown Space is stored under its display: SPACE-A1 goes in first and SPACE-A2 replaces
    // it, while NOT-A-SPACE belongs to no display and leaves no entry.
    std::map<std::string, std::string> expected{{"DISPLAY-A", "SPACE-A2"}, {"DISPLAY-B", "SPACE-B1"}};
    EXPECT_EQ(session->visibleSpacesBeforeRestore, expected);
    EXPECT_EQ(planning->preconditionChecks, 1);
    // Planning leaves the state of the later restore steps untouched: the plan is still open and
    // no window is claimed or activated.
    EXPECT_FALSE(session->planFrozen);
    EXPECT_TRUE(session->windowClaims.empty());
    EXPECT_TRUE(session->recentlyActivatedWindowIDs.empty());
}

TEST_F(PlanRestoreSession, NoDisplayTaskMeansNoPreconditionCheck) {
    ProfileBuilder builder;
    builder.display("DISPLAY-A", {{"A1", std::vector<AXWindowSnapshot>{}}});
    // If the check ran for this profile, plan() would rethrow this error and the test would fail
    // before the counter is even compared.
    planning->preconditionError =
        std::make_exception_ptr(WorkspaceRestoreError(WorkspaceRestoreError::MissionControlAlreadyActive{}));
    auto session = plan(builder.profile);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->displays.empty());
    EXPECT_EQ(planning->preconditionChecks, 0);

    // With something to restore, the check's error ends planning.
    ProfileBuilder restorable;
    restorable.display("DISPLAY-A", {{"A1", someWindows()}});
    // The prepared error is still set, so the window in the layout is what makes the difference to
    // the first call.
    std::exception_ptr error;
    EXPECT_FALSE(plan(restorable.profile, WorkspaceRestorePolicy::completeWorkspace, &error));
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::MissionControlAlreadyActive>(error), nullptr);
}

TEST_F(PlanRestoreSession, OnlyDisplayConnectionChecksAutomaticRestore) {
    ProfileBuilder builder;
    builder.display("DISPLAY-A", {{"A1", someWindows()}});
    // Both profiles name the same display for automatic restore. Only the other one is put into
    // the store, while the planned one is passed in directly.
    builder.profile.restoreOnDisplayConnection = "DISPLAY-A";
    auto other = WorkspaceTesting::emptyProfile("Other");
    other.restoreOnDisplayConnection = "DISPLAY-A";
    store->setProfiles({other}, false);

    EXPECT_TRUE(plan(builder.profile, WorkspaceRestorePolicy::completeWorkspace));
    // Same profile and same store, but this policy looks for another profile that restores on the
    // same display.
    std::exception_ptr error;
    EXPECT_FALSE(plan(builder.profile, WorkspaceRestorePolicy::displayConnection, &error));
    // The issue code is the general unexpectedFailure, so the typed case below is needed to tell
    // this conflict from other errors.
    EXPECT_EQ(WorkspaceRestoreError::normalized(error).issueCode(), WorkspaceRestoreIssueCode::unexpectedFailure);
    EXPECT_NE(WorkspaceRestoreError::normalized(error).as<WorkspaceRestoreError::DisplayAutoRestoreConflict>(),
              nullptr);
}

TEST_F(PlanRestoreSession, StopsAtTheFirstErrorBeforeAnySession) {
    // A profile without any layout assignment, and a cancelled task.
    std::exception_ptr error;
    EXPECT_FALSE(plan(WorkspaceTesting::emptyProfile("Nothing assigned"), WorkspaceRestorePolicy::completeWorkspace,
                      &error));
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::MissingDesktopMappings>(error), nullptr);

    ProfileBuilder builder;
    builder.display("DISPLAY-A", {{"A1", someWindows()}});
    std::shared_ptr<WorkspaceRestoreSession> session;
    run([&]() -> Task<void> {
        auto planning = [&]() -> Task<void> {
            // The task cancels itself before it asks for a session, so planning starts in a
            // cancelled task and has to notice that by itself.
            Concurrency::TaskContext::current()->cancel();
            auto making = planner->planRestoreSession(builder.profile, store, WorkspaceRestorePolicy::completeWorkspace,
                                                      progress);
            session = co_await std::move(making);
        };
        auto failing = failureOf(planning);
        error = co_await std::move(failing);
    });
    EXPECT_FALSE(session);
    EXPECT_TRUE(isCancellation(error));
    // The counter runs over the whole test, so 0 covers the missing mappings as well as the
    // cancellation: both end planning before the precondition check.
    EXPECT_EQ(this->planning->preconditionChecks, 0);
}

// MARK: - Focus choice

class ResolveRestoreFocusSnapshot : public RestorerTest {};

// Windows that are minimised, hidden or on a blocked display are passed over at each stage the
// cases try. In the second case the profile's minimised window is refused, 99 has no claim, and 31
// is claimed for the second window, which therefore wins although the first one stands before it
// in the list.
TEST_F(ResolveRestoreFocusSnapshot, ProfileWindowThenRecentlyActivatedClaimThenFirstCandidate) {
    auto minimised = WorkspaceTesting::window("com.example.minimised");
    minimised.isMinimized = true;
    auto hidden = WorkspaceTesting::window("com.example.hidden");
    hidden.appHidden = true;
    auto first = WorkspaceTesting::window("com.example.first");
    auto second = WorkspaceTesting::window("com.example.second");
    auto blockedWindow = WorkspaceTesting::window("com.example.blocked");

    struct Case {
        const char* name;
        std::optional<Foundation::UUID> focusWindowID;
        std::vector<CGWindowID> recentlyActivated;
        std::optional<Foundation::UUID> expected;
        // True whenever the choice did not come from the profile's own window.
        bool wasDefault;
    };
    std::vector<Case> cases{
        {"the profile's own window", second.uuid, {31}, second.uuid, false},
        {"a minimised profile window falls back to the activation order", minimised.uuid, {99, 31}, second.uuid, true},
        {"a hidden profile window falls back as well", hidden.uuid, {}, first.uuid, true},
        {"a window of a blocked display is never chosen", blockedWindow.uuid, {40}, first.uuid, true},
        {"a claim of a minimised window does not count", std::nullopt, {32}, first.uuid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile.focusWindowID = c.focusWindowID;
        // The minimised and the hidden window stand before the first usable one, so simply taking
        // the front of the list would give a wrong result.
        auto usable = displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "SPACE-A1", {minimised, hidden, first, second})},
                                  {"SPACE-A1"});
        auto blocked = displayTask("DISPLAY-B", {desktopTask("DISPLAY-B", "SPACE-B1", {blockedWindow})}, {"SPACE-B1"});
        blocked->isBlocked = true;
        auto session = makeSession({usable, blocked});
        session->recentlyActivatedWindowIDs = c.recentlyActivated;
        // A recently activated window ID leads to a profile window only through a claim. The claim
        // is stored under the window's UUID and carries the window ID.
        auto claimFor = [&](const AXWindowSnapshot& window, CGWindowID windowID) {
            WorkspaceWindowIDRegistry::Claim claim;
            claim.windowID = windowID;
            claim.assignment = {profile.id, window.uuid};
            session->windowClaims.insert_or_assign(window.uuid, WorkspaceRestoreWindowClaim{claim, WorkspaceRestoreAction::sameBundleID});
        };
        claimFor(second, 31);
        claimFor(minimised, 32);
        claimFor(blockedWindow, 40);
        EXPECT_EQ(restorer->resolveRestoreFocusSnapshot(*session), c.expected);
        EXPECT_EQ(session->focusSnapshotWasDefault, c.wasDefault);
    }

    // Nothing visible on a usable display: nothing to focus.
    auto onlyMinimised = displayTask("DISPLAY-A", {desktopTask("DISPLAY-A", "SPACE-A1", {minimised})}, {"SPACE-A1"});
    // The last case left focusWindowID at nullopt and this session has no claims, so all three
    // stages come up empty.
    auto session = makeSession({onlyMinimised});
    EXPECT_EQ(restorer->resolveRestoreFocusSnapshot(*session), std::nullopt);
    EXPECT_TRUE(session->focusSnapshotWasDefault);
}

} // namespace WorkspaceRestorerPlanningTests
