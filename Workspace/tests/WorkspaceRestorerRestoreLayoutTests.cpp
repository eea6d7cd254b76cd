/*
 * Checks how one desktop's layout is handed to the companion. Each test builds a desktop with
 * planned windows and a session, calls applyRestoreDesktopLayout, and then compares the requests
 * the provider recorded, the flags on the desktop and the phase of its progress row. Covered are
 * the bounded wait for readiness, the check that a live window is still the restored one, and the
 * cases that finish without any request. A test has to fill the desktop, display and session
 * before it calls applyLayout or rowPhase.
 */
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RestoreExecutionTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerRestoreLayoutTests {

using namespace Workspace;
using namespace RestoreExecutionTesting;
using Concurrency::Task;
using BindingPhase = WorkspaceRestoreProgress::BindingPhase;

class WorkspaceRestorerRestoreLayout : public ExecutionTest {
protected:
    // A desktop on A2 whose two windows were restored: one tiled, one floating, plus a minimised one.
    void makeRestoredDesktop() {
        tiled = plannedWindow(71, "com.example.tiled", "A2", "DISPLAY-A");
        floating = plannedWindow(72, "com.example.floating", "A2", "DISPLAY-A");
        floating.plan.isFloating = true;
        minimized = plannedWindow(73, "com.example.minimized", "A2", "DISPLAY-A");
        minimized.plan.isMinimized = true;
        desktop = desktopWith("DISPLAY-A", "A2", {tiled, floating, minimized});
        display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
        session = frozenSession({display});
        // Without a seeded row rowPhase() would find nothing and return no value instead of
        // pending.
        progress->seedRows(profile, {*desktop->binding});
        // Plan, restored ID and live snapshot are linked by the live window ID, so all three are
        // entered together for each window.
        for (const auto* window : {&tiled, &floating, &minimized}) {
            desktop->result.plans.push_back(window->plan);
            desktop->result.restoredWindowIDs.push_back(window->plan.liveWindowID);
            session->executedWindows.insert_or_assign(window->plan.liveWindowID, window->live);
        }
        // Both flags are needed to reach the companion without a warning: without
        // requiresLayoutRestore the layout counts as unchanged, and without membersRestored the
        // row ends in warning.
        desktop->membersRestored = true;
        desktop->requiresLayoutRestore = true;
    }

    // Hands back the error instead of throwing it; null means the call returned normally.
    std::exception_ptr applyLayout() {
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = failureOf([&] { return scripted->applyRestoreDesktopLayout(desktop, display, session); });
            error = co_await std::move(failing);
        });
        return error;
    }

    // Finds the row by the ID of the desktop's binding. An empty result means there is no such
    // row, which differs from a row that is still pending.
    std::optional<BindingPhase> rowPhase() const {
        for (const auto& row : progress->bindings()) {
            if (row.id == desktop->binding->id) {
                return row.phase;
            }
        }
        return std::nullopt;
    }

    PlannedWindow tiled, floating, minimized;
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
    std::shared_ptr<WorkspaceRestoreSession> session;
};

TEST_F(WorkspaceRestorerRestoreLayout, WaitsForTheCompanionAtMostTwentyOneQueries) {
    struct Case {
        const char* name;
        int readyAtQuery;
        int queries;
        bool fails;
    };
    // Queries count from 1, so readyAtQuery 0 is never reached and stands for a companion that
    // never gets ready.
    const Case cases[] = {
        {"ready at once", 1, 1, false},
        {"ready at the last query", 21, 21, false},
        {"never ready", 0, 21, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Desktop and session are built anew for each case, because a successful pass leaves its
        // flags set. The provider is shared by all cases, so its records are reset by hand.
        makeRestoredDesktop();
        provider->readyAtQuery = c.readyAtQuery;
        provider->readinessQueries = 0;
        provider->requests.clear();
        auto timedOutBefore = countOf({"Workspace restore layout readiness timed out", "targetSpaceUUID: A2"});
        std::exception_ptr error;
        Concurrency::Duration elapsed{};
        run([&]() -> Task<void> {
            // The clock is read inside the task, right around the call, so the time covers the
            // waiting and no set-up.
            auto start = Concurrency::ContinuousClock::now();
            auto failing = failureOf([&] { return scripted->applyRestoreDesktopLayout(desktop, display, session); });
            error = co_await std::move(failing);
            elapsed = Concurrency::ContinuousClock::now() - start;
        });
        EXPECT_EQ(provider->readinessQueries, c.queries);
        // There is a pause of 100 ms between queries but none after the last: 1 query takes 0 ms,
        // 21 queries take 20 pauses, or 2000 ms.
        EXPECT_EQ(elapsed, Concurrency::milliseconds(100) * (c.queries - 1));
        // Holds for the timeout as well: the refresh is requested even when the layout fails.
        EXPECT_TRUE(session->needsWindowStateRefresh);
        EXPECT_EQ(countOf({"Workspace restore layout readiness timed out", "targetSpaceUUID: A2"}) - timedOutBefore,
                  c.fails ? 1 : 0);
        const auto* failed = restoreErrorCase<WorkspaceRestoreError::LayoutFailed>(error);
        EXPECT_EQ(failed != nullptr, c.fails);
        if (c.fails) {
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->spaceUUID, "A2");
            EXPECT_EQ(failed->displayName, "");
            EXPECT_FALSE(desktop->didApplyLayout);
            // The row stays pending here, since this call throws and leaves the row as it was.
            EXPECT_EQ(rowPhase(), BindingPhase::pending);
            continue;
        }
        // The minimised window is left out of what the companion lays out.
        std::vector<std::string> after(provider->requests.begin() + c.queries, provider->requests.end());
        // The readiness queries come first and were cut off above. Of what remains the order
        // matters: the windows are accepted before they are laid out, and the commit comes last.
        EXPECT_EQ(after, (std::vector<std::string>{"accept A2", "bindingLayout A2", "floating A2", "commit A2"}));
        EXPECT_EQ(provider->acceptedWindowIDs, (std::vector<CGWindowID>{71, 72}));
        EXPECT_EQ(provider->floatingStates, (std::map<CGWindowID, bool>{{71, false}, {72, true}}));
        // The next case compares the whole list again, so this one must leave it empty.
        provider->acceptedWindowIDs.clear();
        EXPECT_TRUE(desktop->didApplyLayout);
        EXPECT_FALSE(desktop->didSkipUnchangedLayout);
        EXPECT_EQ(rowPhase(), BindingPhase::finished);
    }
}

TEST_F(WorkspaceRestorerRestoreLayout, AnotherLaunchOfTheSameProcessIsNotTheRestoredWindow) {
    makeRestoredDesktop();
    // The live window still has the pid, but its process was launched again.
    for (auto& window : runtime->windows) {
        // Only the launch date changes. The session keeps the snapshot taken earlier, so window ID
        // and pid still match and the date alone tells the two apart.
        if (window.windowID == 72) {
            window.processLaunchDate = Foundation::Date{9000};
        }
    }
    auto changedBefore = countOf({"Workspace restore layout member identity changed", "windowID: 72"});
    auto error = applyLayout();
    const auto* missing = restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(error);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->windowID, 72u);
    EXPECT_EQ(missing->appName, "");
    EXPECT_EQ(countOf({"Workspace restore layout member identity changed", "windowID: 72"}) - changedBefore, 1);
    // The windows are compared after the companion accepted the desktop but before any layout is
    // sent, so neither a layout nor a commit follows.
    EXPECT_EQ(provider->requests, (std::vector<std::string>{"ready A2", "accept A2"}));
    EXPECT_FALSE(desktop->didApplyLayout);
}

TEST_F(WorkspaceRestorerRestoreLayout, UnchangedLayoutsAndFullScreenDesktopsAskTheCompanionNothing) {
    struct Case {
        const char* name;
        bool fullScreen;
        bool membersRestored;
        bool requiresLayoutRestore;
        bool resolved;
        bool applied;
        bool skipped;
        std::optional<BindingPhase> row;
    };
    // In the third row a full-screen desktop has a layout to restore, yet still sends no request:
    // it counts as applied but not as skipped, and the failed window turns its row to warning.
    // Without a resolved space neither flag is set and the row stays pending.
    const Case cases[] = {
        {"unchanged", false, true, false, true, true, true, BindingPhase::finished},
        {"full screen, nothing to restore", true, true, false, true, true, true, BindingPhase::finished},
        {"full screen, layout to restore, a window failed", true, false, true, true, true, false,
         BindingPhase::warning},
        {"no resolution", false, true, false, false, false, false, BindingPhase::pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->requests.clear();
        auto window = plannedWindow(81, "com.example.kept", "A2", "DISPLAY-A");
        desktop = desktopTask("DISPLAY-A", c.resolved ? std::optional<std::string>("A2") : std::nullopt,
                              {window.saved}, c.fullScreen);
        desktop->membersRestored = c.membersRestored;
        desktop->requiresLayoutRestore = c.requiresLayoutRestore;
        desktop->result.plans = {window.plan};
        display = displayTask("DISPLAY-A", {desktop}, {"A1", "A2", "A3"});
        session = frozenSession({display});
        progress->seedRows(profile, {*desktop->binding});
        // Reset after the set-up, so that only reads made by the call itself are counted.
        runtime->readCount = 0;
        // A desktop without a resolved space is no error either: the call just returns.
        EXPECT_EQ(applyLayout(), nullptr);
        EXPECT_TRUE(provider->requests.empty());
        EXPECT_EQ(runtime->readCount, 0);
        EXPECT_EQ(desktop->didApplyLayout, c.applied);
        EXPECT_EQ(desktop->didSkipUnchangedLayout, c.skipped);
        EXPECT_EQ(rowPhase(), c.row);
        EXPECT_FALSE(session->needsWindowStateRefresh);
    }
}

} // namespace WorkspaceRestorerRestoreLayoutTests
