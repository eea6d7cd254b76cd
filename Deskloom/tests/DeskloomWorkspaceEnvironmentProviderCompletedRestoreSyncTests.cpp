/*
 * Checks what the provider sends the companion once didFinishRestore hands it a finished restore.
 * The fixture builds results by hand, one entry per desktop, and the tests compare the recorded
 * calls with the expected order: begin, then per desktop a readiness question, the accepted
 * windows, the layout and the floating states, then end. The session belongs to the sync, so its
 * identifier is read back from the recorded begin. Calls build up over a test, so a test with
 * several stages clears them between stages.
 */
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Workspace/Restore/WorkspaceRestoreOutcome.hpp"

#include <gtest/gtest.h>

namespace DeskloomWorkspaceEnvironmentProviderCompletedRestoreSyncTests {

using namespace EnvironmentProviderTesting;
using Case = VantrelIPCError::Case;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Workspace::WorkspaceRestoreDesktopResult;
using Workspace::WorkspaceRestoreOutcome;
using Workspace::WorkspaceRestorePlan;
using Workspace::WorkspaceRestoreResult;

class DeskloomWorkspaceEnvironmentProviderCompletedRestoreSync : public ProviderTest {
protected:
    static WorkspaceRestoreDesktopResult desktop(std::optional<std::string> spaceUUID, const std::string& display,
                                                 bool skipped = false) {
        WorkspaceRestoreDesktopResult made;
        made.displayIdentifier = display;
        // Moved first; the snapshot text below is then built from this field, because the
        // parameter no longer holds a dependable value. For B1 it reads "layout of B1", so a
        // layout that reaches the service can be traced to its desktop.
        made.targetSpaceUUID = std::move(spaceUUID);
        made.layoutSnapshot = "layout of " + made.targetSpaceUUID.value_or("none");
        made.didSkipUnchangedLayout = skipped;
        return made;
    }
    WorkspaceRestorePlan plan(const std::string& title, bool floating = false) const {
        WorkspaceRestorePlan made;
        made.liveWindowID = windowTitled(title);
        made.targetFrame = CGRectMake(1, 2, 3, 4);
        made.isFloating = floating;
        return made;
    }
    // Completed, restoring Left, with one desktop per given result.
    WorkspaceRestoreResult result(std::vector<WorkspaceRestoreDesktopResult> desktops) const {
        WorkspaceRestoreResult made;
        made.status = Status::completed;
        // Left only makes the list of restored windows non-empty. The second test restores Left
        // and still sees External sent, so the sync takes its windows from the plans and not from
        // this list.
        made.restoredWindowIDs = {windowTitled("Left")};
        made.desktops = std::move(desktops);
        return made;
    }
    static WorkspaceRestoreOutcome success(WorkspaceRestoreResult result) {
        return WorkspaceRestoreOutcome::success(std::make_shared<const WorkspaceRestoreResult>(std::move(result)));
    }
    // The session the sync began, from the service's calls.
    std::string syncSession() const {
        // Takes the first begin since the calls were last cleared; without clearing, a later stage
        // would get the previous session. When there is no begin the result is empty, and expected
        // call lists built from it do not match.
        for (const auto& call : service->calls) {
            if (call.rfind("begin ", 0) == 0) {
                return call.substr(6);
            }
        }
        return "";
    }
};

TEST_F(DeskloomWorkspaceEnvironmentProviderCompletedRestoreSync, RestoresWithNothingToSyncSendNothing) {
    // Each variant differs in one point from a result that would be synced: its restored windows
    // or its status. The desktop A1 stays changed and resolved, so that one point alone can
    // explain the silence.
    auto noWindows = result({desktop(A1, displayA)});
    noWindows.restoredWindowIDs.clear();
    auto warning = result({desktop(A1, displayA)});
    warning.status = Status::warning;
    auto cancelled = result({desktop(A1, displayA)});
    cancelled.status = Status::cancelled;
    const std::vector<std::pair<std::string, WorkspaceRestoreOutcome>> rows = {
        {"failure", WorkspaceRestoreOutcome::failure(Workspace::WorkspaceRestoreError(Workspace::WorkspaceRestoreError::RestoreInProgress{}))},
        {"no restored windows", success(noWindows)},
        {"warning", success(warning)},
        {"cancelled", success(cancelled)},
        {"only unchanged or unresolved desktops",
         success(result({desktop(A1, displayA, true), desktop(std::nullopt, displayB)}))},
    };
    run([&]() -> Task<void> {
        co_await startCompanion();
        for (const auto& [name, outcome] : rows) {
            SCOPED_TRACE(name);
            co_await provider->didFinishRestore(outcome, windowsOf(liveWindow("Left", A1)));
            // Lets work started by the notice finish first, so a request sent late would still be
            // seen. The peer count then shows that not even a connection was opened.
            co_await LinkTesting::settle();
            EXPECT_EQ(service->calls, std::vector<std::string>{});
            EXPECT_EQ(server->peerCount(), 0u);
        }
        co_await finish();
    });
}

TEST_F(DeskloomWorkspaceEnvironmentProviderCompletedRestoreSync, ChangedDesktopsAreSyncedInASessionOfTheirOwn) {
    // Five entries, of which two are synced. A1 is reported as not ready below, B1 and A2 go
    // through, the second A1 is marked unchanged and the last has no space UUID; neither of these
    // two is even asked whether it is ready.
    auto synced = result({desktop(A1, displayA), desktop(B1, displayB), desktop(A2, displayA),
                          desktop(A1, displayA, true), desktop(std::nullopt, displayB)});
    synced.requiresTargetSpaceWindowCountChange = true;
    auto hidden = plan("Right");
    hidden.appHidden = true;
    // Each plan takes a different way through the window filter: External is sent, Photo is
    // dropped because its live window is minimized, and Right because its app is hidden. That
    // leaves B1 with one window and A2 with none.
    synced.plans = {plan("External", true), plan("Photo"), hidden};
    auto minimized = liveWindow("Photo", B1);
    minimized.snapshot.isMinimized = true;
    const auto live = windowsOf(liveWindow("Left", A1), liveWindow("External", B1), minimized, liveWindow("Right", A2));
    const std::map<std::uint32_t, bool> sentStates = {{windowTitled("External"), true}};
    service->notReady = {A1};
    run([&]() -> Task<void> {
        // The provider's own session is standalone (no companion at its start): the sync does not ask it.
        co_await provider->beginLayoutRestore();
        co_await startCompanion();
        LoggedLines skipped("INFO", "Vantrel completed restore desktop sync skipped");
        LoggedLines notReady("reason: layout not ready");
        LoggedLines completed("INFO", "Vantrel completed restore desktop sync completed");
        // A desktop left without windows is still synced, with empty lists, and counts as
        // completed.
        LoggedLines emptyDesktop("Vantrel completed restore desktop sync completed", "spaceUUID: A2 windowIDs: []");

        co_await provider->didFinishRestore(success(synced), live);
        co_await LinkTesting::settle();

        const auto session = syncSession();
        EXPECT_EQ(service->calls,
                  textsOf("begin " + session, "isLayoutReady A1", "isLayoutReady B1", "acceptLayoutWindows 1",
                          "applyLayout", "applyFloatingStates", "isLayoutReady A2", "acceptLayoutWindows 0",
                          "applyLayout", "applyFloatingStates", "end " + session));
        EXPECT_EQ(provider->restoreSession(), RestoreSession::standalone());
        CO_ASSERT_EQ(service->layouts.size(), 2u);
        const auto& layout = service->layouts[0];
        EXPECT_EQ(layout.target.sessionID.uuidString(), session);
        EXPECT_EQ(layout.target.spaceUUID, B1);
        EXPECT_EQ(layout.target.displayIdentifier, displayB);
        CO_ASSERT_EQ(layout.windows.size(), 1u);
        EXPECT_EQ(layout.windows[0].identity.windowID, windowTitled("External"));
        EXPECT_EQ(layout.layoutSnapshot, std::optional<std::string>("layout of B1"));
        EXPECT_TRUE(layout.preservesWindowFrames);
        EXPECT_TRUE(layout.requiresWindowCountChange);
        EXPECT_EQ(service->floatings[0].statesByWindowID, sentStates);
        EXPECT_TRUE(service->layouts[1].windows.empty());
        EXPECT_TRUE(service->floatings[1].windows.empty());
        EXPECT_EQ(skipped.added(), 1);
        EXPECT_EQ(notReady.added(), 1);
        EXPECT_EQ(completed.added(), 2);
        EXPECT_EQ(emptyDesktop.added(), 1);
        co_await finish();
    });
}

TEST_F(DeskloomWorkspaceEnvironmentProviderCompletedRestoreSync, FailuresEndTheSyncAndAreOnlyLogged) {
    // B1 comes first and is the desktop that fails, so the absence of a readiness question for A1
    // proves that the sync stopped there.
    auto twoDesktops = result({desktop(B1, displayB), desktop(A1, displayA)});
    twoDesktops.plans = {plan("External")};
    auto undated = liveWindow("External", B1);
    // The launch date is part of a window's identity, next to its number and process; without it
    // the window cannot be named to the companion.
    undated.processLaunchDate.reset();
    const Foundation::UUID otherSession;
    run([&]() -> Task<void> {
        co_await startCompanion();

        // A plan's window that cannot be named: the later desktop is not synced, the session still ends.
        LoggedLines missing("WARNING", "Vantrel completed restore identity missing");
        LoggedLines failed("WARNING", "Vantrel completed restore sync failed windowIdentityChanged");
        co_await provider->didFinishRestore(success(twoDesktops), windowsOf(undated));
        co_await LinkTesting::settle();
        auto session = syncSession();
        EXPECT_EQ(service->calls, textsOf("begin " + session, "isLayoutReady B1", "end " + session));
        EXPECT_EQ(missing.added(), 1);
        EXPECT_EQ(failed.added(), 1);

        // A companion failure does not turn anything standalone, and the session ends.
        service->calls.clear();
        failOnly(*service, "applyLayout", Case::disconnected);
        LoggedLines disconnected("WARNING", "Vantrel completed restore sync failed disconnected");
        co_await provider->didFinishRestore(success(twoDesktops), windowsOf(liveWindow("External", B1)));
        co_await LinkTesting::settle();
        session = syncSession();
        EXPECT_EQ(service->count("end " + session), 1u);
        EXPECT_EQ(service->count("isLayoutReady A1"), 0u);
        EXPECT_EQ(disconnected.added(), 1);
        // The provider began no session of its own in this test, and the disconnect during the
        // sync leaves it without one instead of setting it to standalone.
        EXPECT_FALSE(provider->restoreSession());

        // A begin the companion refuses (another peer's restore runs): nothing to end.
        service->failures.clear();
        auto other = VantrelIPC::VantrelClient::make(path, std::chrono::seconds(30));
        co_await other->beginLayoutRestore(otherSession);
        // Cleared after the other peer's begin, so that the empty list below speaks for the sync
        // alone.
        service->calls.clear();
        LoggedLines busy("WARNING", "Vantrel completed restore sync failed restoreInProgress");
        co_await provider->didFinishRestore(success(twoDesktops), windowsOf(liveWindow("External", B1)));
        co_await LinkTesting::settle();
        EXPECT_EQ(service->calls, std::vector<std::string>{});
        EXPECT_EQ(busy.added(), 1);
        // Frees the companion for the next stage, whose sync has to be able to begin a session.
        co_await other->endLayoutRestore(otherSession);

        // The end request is not awaited: the restore's notice returns while it is still held.
        service->calls.clear();
        service->failures.clear();
        service->held.insert("end");
        LoggedLines cleanup("Vantrel completed restore sync cleanup failed");
        auto finishing = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await provider->didFinishRestore(success(twoDesktops), windowsOf(liveWindow("External", B1)));
        });
        // Would not complete if the provider awaited the end request, since the service releases
        // that only after this line.
        co_await finishing.value();
        co_await LinkTesting::settle();
        EXPECT_EQ(service->waiting("end"), 1u);
        service->release("end");
        co_await LinkTesting::settle();
        EXPECT_EQ(service->count("end returned"), 1u);
        EXPECT_EQ(cleanup.added(), 0);
        co_await finish();
    });
}

} // namespace DeskloomWorkspaceEnvironmentProviderCompletedRestoreSyncTests
