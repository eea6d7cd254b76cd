/*
 * Drives a provider's layout restore through begin, desktop requests, failures and end, and checks
 * after each step what the caller gets and what remains of the session. Test bodies are coroutines
 * handed to run; they share the fixture's provider and the companion's service, whose failures,
 * held requests and recorded calls the tests set and read. A link error goes one of two ways: it
 * is absorbed and the restore goes on standalone with the link closed, or it is rethrown to the
 * caller. Cancellation is a third way, passed on without a fallback.
 */
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace DeskloomWorkspaceEnvironmentProviderSessionTests {

using namespace EnvironmentProviderTesting;
using Case = VantrelIPCError::Case;

// Adds two helpers for the FailurePolicy table: one brings the provider into a named session
// state, the other reduces its session to a short text that can be compared with that name.
class DeskloomWorkspaceEnvironmentProviderSession : public ProviderTest {
protected:
    // The session states a failure can meet, over a companion that listens: none, standalone (the capture at the
    // start refused), or open with one registered desktop. The client is connected in each.
    Task<std::string> enter(const std::string& state) {
        // The service outlives the provider of one row, so the failures and state set for an
        // earlier row must be replaced before the next entry.
        service->failures.clear();
        service->state = ProtocolTestValues::layoutState();
        std::string entered;
        if (state == "none") {
            // A refresh connects the client without opening a session, which is what makes this
            // state differ from a provider that has done nothing.
            entered = co_await outcomeOf(provider->refreshLayoutState());
        } else if (state == "standalone") {
            // The refused capture is absorbed, so begin still answers "ok" but leaves a standalone
            // session and a closed link.
            failOnly(*service, "captureLayoutState", Case::unavailable);
            entered = co_await outcomeOf(provider->beginLayoutRestore());
            service->failures.clear();
            // Asking through the client itself opens the link again and leaves the provider's
            // standalone session alone. The failure has to be cleared first, or this capture would
            // be refused too.
            entered += co_await outcomeOf(provider->client()->captureLayoutState({}));
        } else {
            entered = co_await outcomeOf(provider->beginLayoutRestore());
            // Asking for readiness registers A1 as a target, so the table can tell kept targets
            // from cleared ones.
            entered += co_await outcomeOf(provider->isRestoredLayoutReady(A1, displayA));
        }
        // The outcomes are joined without a separator: one successful call gives "ok connected",
        // two give "okok connected".
        co_return entered + (provider->client()->isConnected() ? " connected" : " not connected");
    }
    // Cuts the description to seven characters, the length of "vantrel", so that whatever follows
    // in an open session's text does not matter. A standalone session becomes "standal", and no
    // session gives "none".
    static std::string sessionText(const DeskloomWorkspaceEnvironmentProvider& provider) {
        return provider.restoreSession() ? provider.restoreSession()->description().substr(0, 7) : "none";
    }
};

// Every link error and a foreign one, in each session state: what reaches the caller and what is left.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, FailurePolicy) {
    struct Row {
        std::string session;
        std::exception_ptr error;
        std::string errorName;
    };
    std::vector<Row> rows;
    // Each session state gets one row per link error plus one for a foreign exception and one for
    // cancellation.
    for (const std::string session : {"none", "standalone", "vantrel"}) {
        for (auto value : VantrelIPCError::allCases()) {
            rows.push_back({session, linkError(value), std::string(VantrelIPCError(value).wireText())});
        }
        rows.push_back({session, std::make_exception_ptr(std::runtime_error("foreign")), "foreign"});
        rows.push_back({session, std::make_exception_ptr(Concurrency::CancellationError()), "cancellation"});
    }
    // The errors that are absorbed even while a session is open. With no session or a standalone
    // one this set plays no part: everything but cancellation is absorbed there.
    const std::set<std::string> fallback = {"unavailable", "disconnected", "timedOut", "incompatibleVersion",
                                            "invalidSession"};

    run([&]() -> Task<void> {
        co_await startCompanion();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.session + " " + row.errorName);
            // A fresh provider per row, over the one companion.
            provider = DeskloomWorkspaceEnvironmentProvider::make(
                VantrelIPC::VantrelClient::make(path, DeskloomWorkspaceEnvironmentProvider::clientRequestTimeout),
                preferences, nullptr, nullptr);
            const auto entered = co_await enter(row.session);
            // A wrong entry state would make the checks below meaningless, so the setup is checked
            // first; "none" makes one call, the other two states make two.
            EXPECT_EQ(entered, row.session == "none" ? "ok connected" : "okok connected");
            const auto stateBefore = provider->layoutState();
            const auto targetsBefore = provider->targets();
            // The counters are created after enter, because entering the standalone state logs a
            // fallback line of its own that must not be counted for this row.
            LoggedLines rejected("WARNING", "Vantrel restore layout operation rejected");
            LoggedLines unavailable("WARNING", "Vantrel layout integration unavailable");
            LoggedLines standalone("INFO", "Vantrel layout integration continuing standalone");

            std::string outcome = "absorbed";
            try {
                // The handler takes a stored exception and either returns, which leaves "absorbed"
                // in place, or throws. The general std::exception handler comes last so that it
                // cannot take an error meant for the more specific ones.
                provider->handleOptionalLayoutFailure(row.error);
            } catch (const VantrelIPCError& error) {
                outcome = "rethrown " + std::string(error.wireText());
            } catch (const Concurrency::CancellationError&) {
                outcome = "cancelled";
            } catch (const std::exception& error) {
                outcome = std::string("rethrown ") + error.what();
            }

            const bool cancellation = row.errorName == "cancellation";
            // A rejection needs an open session and an error outside the fallback set. The foreign
            // error, for example, is rethrown in "vantrel" but absorbed in "none" and
            // "standalone".
            const bool rejection = row.session == "vantrel" && fallback.count(row.errorName) == 0 && !cancellation;
            const bool absorbed = !cancellation && !rejection;
            EXPECT_EQ(outcome, cancellation ? "cancelled"
                               : rejection  ? "rethrown " + row.errorName
                                            : "absorbed");
            // Only an open session changes its kind, and only when the error is absorbed:
            // "vantrel" becomes standalone, while "none" does not turn into a standalone session.
            // The expected text is cut to seven characters like the actual one.
            const std::string sessionAfter = row.session == "vantrel" && absorbed ? "standalo" : row.session;
            EXPECT_EQ(sessionText(*provider), sessionAfter.substr(0, 7));
            EXPECT_EQ(provider->targets().empty(), absorbed || row.session != "vantrel");
            // Targets stay equal when the error was passed on, or when there were none to lose. An
            // absorbed error in an open session is the one case where they differ, since A1 is
            // dropped.
            EXPECT_EQ(provider->targets() == targetsBefore, !absorbed || targetsBefore.empty());
            // Absorbing empties the captured layout in all three session states, not only when a
            // session was open.
            EXPECT_EQ(provider->layoutState(),
                      absorbed ? VantrelIPC::VantrelLayoutState::empty() : stateBefore);
            // Absorbing also closes the link, while a rejection or a cancellation leaves it
            // connected.
            EXPECT_EQ(provider->client()->isConnected(), !absorbed);
            // A companion that is missing or has gone away is logged as information. Other
            // absorbed errors, such as timedOut or the foreign one, give a warning instead, and
            // exactly one line appears per absorbed error.
            const bool quiet = row.errorName == "unavailable" || row.errorName == "disconnected";
            EXPECT_EQ(standalone.added(), absorbed && quiet ? 1 : 0);
            EXPECT_EQ(unavailable.added(), absorbed && !quiet ? 1 : 0);
            EXPECT_EQ(rejected.added(), rejection ? 1 : 0);
            // Closing the link ends an open session on the companion's side before the next row begins one.
            provider->resetLayoutSession();
            co_await LinkTesting::settle();
        }
        co_await finish();
    });
}

// Starts with nobody listening, lets a companion appear in the middle of the standalone session,
// and shows that the choice made at begin holds until the session ends.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, WithoutACompanionTheSessionIsStandaloneAndSendsNothing) {
    run([&]() -> Task<void> {
        // Before any session the desktop operations have no session to work in.
        EXPECT_EQ(co_await outcomeOf(provider->isRestoredLayoutReady(A1, displayA)), "invalidSession");

        LoggedLines standalone("INFO", "Vantrel layout integration continuing standalone reason: unavailable");
        // The missing companion is absorbed inside begin, so this returns normally; an error
        // thrown here would end the test body.
        co_await provider->beginLayoutRestore();
        EXPECT_EQ(provider->restoreSession(), RestoreSession::standalone());
        EXPECT_EQ(standalone.added(), 1);

        // A companion that appears now is not asked until the next session.
        co_await startCompanion();
        // Each desktop operation has a standalone answer: readiness is true, the captured layout
        // is nullopt, and the others return without effect on targets or layout state.
        EXPECT_TRUE(co_await provider->isRestoredLayoutReady(A1, displayA));
        co_await provider->registerRestoredWindows(A1, displayA, numbersOf(windowTitled("Left")));
        co_await provider->acceptRestoredWindowLayout(A1, displayA, windowsOf(liveWindow("Left", A1)));
        EXPECT_EQ(co_await provider->captureWindowLayout(A1, {}), std::nullopt);
        co_await provider->refreshLayoutState(numbersOf(windowTitled("Left")));
        co_await provider->applyRestoredWindowFloatingStates({}, windowsOf(liveWindow("Left", A1)), A1);
        co_await provider->commitWindowLayout(A1);
        EXPECT_EQ(provider->layoutState(), VantrelIPC::VantrelLayoutState::empty());
        EXPECT_TRUE(provider->targets().empty());
        co_await provider->endLayoutRestore();
        // Ending twice is allowed; the second call finds no session and must neither throw nor
        // send anything.
        co_await provider->endLayoutRestore();
        co_await LinkTesting::settle();
        EXPECT_EQ(service->calls, std::vector<std::string>{});
        // The companion has been listening since the middle of the session, so zero peers shows
        // that the provider did not even connect to it.
        EXPECT_EQ(server->peerCount(), 0u);
        EXPECT_FALSE(provider->restoreSession());

        // The next session reaches it.
        co_await beginWithCompanion();
        co_await finish();
    });
}

// A begin during an open session is refused with an error, and the running session keeps its ID,
// targets and layout.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, ASecondBeginChangesNothing) {
    run([&]() -> Task<void> {
        co_await beginWithCompanion(ProtocolTestValues::layoutState());
        // Registers a desktop first, so that a second begin that reset the targets would show.
        co_await provider->isRestoredLayoutReady(A1, displayA);
        const auto session = provider->restoreSession();
        const auto targets = provider->targets();
        LoggedLines active("WARNING", "Vantrel restore layout session already active");
        EXPECT_EQ(co_await outcomeOf(provider->beginLayoutRestore()), "restoreInProgress");
        EXPECT_EQ(active.added(), 1);
        EXPECT_EQ(provider->restoreSession(), session);
        EXPECT_EQ(provider->targets(), targets);
        EXPECT_EQ(provider->layoutState(), ProtocolTestValues::layoutState());
        // The companion has seen this session's begin once, so the refused call did not repeat it.
        EXPECT_EQ(service->count("begin " + session->sessionID.uuidString()), 1u);

        co_await provider->endLayoutRestore();
        // The end is counted only after pending link work has had a chance to run.
        co_await LinkTesting::settle();
        EXPECT_EQ(service->count("end " + session->sessionID.uuidString()), 1u);
        EXPECT_FALSE(provider->restoreSession());
        EXPECT_TRUE(provider->targets().empty());
        EXPECT_EQ(provider->layoutState(), VantrelIPC::VantrelLayoutState::empty());
        co_await finish();
    });
}

// The begin request's failure: a fallback error leaves the restore standalone, a rejection resets the session.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, BeginRequestFailures) {
    // One failure of the begin request, the outcome the caller sees, and the session left behind,
    // where nullopt means none.
    struct Row {
        Case failure;
        std::string outcome;
        std::optional<RestoreSession> session;
    };
    // The first two errors belong to the fallback set, the last two do not. Here restoreInProgress
    // comes from the companion and leaves no session, unlike the provider's own refusal of a
    // second begin, which keeps the running one.
    const std::vector<Row> rows = {
        {Case::timedOut, "ok", RestoreSession::standalone()},
        {Case::invalidSession, "ok", RestoreSession::standalone()},
        {Case::operationFailed, "operationFailed", std::nullopt},
        {Case::restoreInProgress, "restoreInProgress", std::nullopt},
    };
    run([&]() -> Task<void> {
        co_await startCompanion();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(VantrelIPCError(row.failure).wireText()));
            failOnly(*service, "begin", row.failure);
            EXPECT_EQ(co_await outcomeOf(provider->beginLayoutRestore()), row.outcome);
            EXPECT_EQ(provider->restoreSession(), row.session);
            EXPECT_EQ(provider->layoutState(), VantrelIPC::VantrelLayoutState::empty());
            // The link is closed on both paths. This differs from a rejection in a session that is
            // already open, which keeps the connection.
            EXPECT_FALSE(provider->client()->isConnected());
            // The absorbed rows leave a standalone session that has to be ended before the next
            // begin; after a rejected row there is no session and the call does nothing harmful.
            co_await provider->endLayoutRestore();
        }
        service->failures.clear();
        co_await finish();
    });
}

// Runs the same request through three results in turn: rejected by the companion, lost to a
// disconnect, and refused by the provider itself because of the window's data.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, ARejectionKeepsTheSessionAndADisconnectGoesStandalone) {
    run([&]() -> Task<void> {
        co_await beginWithCompanion(ProtocolTestValues::layoutState());
        failOnly(*service, "acceptLayoutWindows", Case::operationFailed);
        EXPECT_EQ(co_await outcomeOf(provider->acceptRestoredWindowLayout(A1, displayA, windowsOf(liveWindow("Left", A1)))),
                  "operationFailed");
        EXPECT_TRUE(provider->restoreSession()->isVantrel());
        // No readiness call came before, so the accept call registered A1 itself, and the
        // rejection did not take it back.
        EXPECT_EQ(provider->targets().count(A1), 1u);
        EXPECT_EQ(provider->layoutState(), ProtocolTestValues::layoutState());

        failOnly(*service, "acceptLayoutWindows", Case::disconnected);
        EXPECT_EQ(co_await outcomeOf(provider->acceptRestoredWindowLayout(B1, displayB,
                                                                          windowsOf(liveWindow("External", B1)))),
                  "ok");
        EXPECT_EQ(provider->restoreSession(), RestoreSession::standalone());
        // The disconnect met B1's request, yet A1's target is gone as well: the fallback covers
        // the whole session, not one desktop.
        EXPECT_TRUE(provider->targets().empty());
        EXPECT_FALSE(provider->client()->isConnected());
        // Standalone from here: readiness is true without a request.
        service->calls.clear();
        EXPECT_TRUE(co_await provider->isRestoredLayoutReady(A1, displayA));
        EXPECT_EQ(service->calls, std::vector<std::string>{});

        // A live window without a launch date is refused before anything is sent.
        co_await provider->endLayoutRestore();
        co_await beginWithCompanion();
        auto undated = liveWindow("Left", A1);
        // Without the launch date the window cannot be tied to one process launch, so the provider
        // answers windowIdentityChanged, which counts as a rejection and keeps the session open.
        undated.processLaunchDate.reset();
        service->calls.clear();
        LoggedLines undatedLine("WARNING", "Vantrel restore window launch date missing stage: acceptLayoutWindows");
        EXPECT_EQ(co_await outcomeOf(provider->acceptRestoredWindowLayout(A1, displayA, windowsOf(undated))),
                  "windowIdentityChanged");
        EXPECT_EQ(undatedLine.added(), 1);
        EXPECT_EQ(service->count("acceptLayoutWindows 1"), 0u);
        EXPECT_TRUE(provider->restoreSession()->isVantrel());
        co_await finish();
    });
}

// The captured entry counts only for the same window of the same process launch, and only while connected.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, CapturedEntriesNeedTheSameLaunchAndAConnection) {
    auto relaunched = entry("Right", A1, CGRectMake(1, 2, 3, 4), true);
    // The captured launch date is moved back by 60, so the entry describes an earlier launch than
    // the process now running.
    relaunched.identity.processLaunchDate = relaunched.identity.processLaunchDate - 60;
    auto foreign = entry("Photo", B1, CGRectMake(5, 6, 7, 8), false);
    // The entry keeps Photo's window number but takes the process and matching start date of
    // Left's owner. The date check alone would pass; only the comparison of the owner rules the
    // entry out.
    foreign.identity.pid = ownerOf(windowTitled("Left"));
    foreign.identity.processLaunchDate = startOf(foreign.identity.pid);
    // Left has two entries on A1. The first must win, giving the frame 0, 25, 700, 875 and not
    // floating; the second would give 9, 9, 9, 9 and floating.
    VantrelIPC::VantrelLayoutState state{
        {entry("Left", A1, CGRectMake(0, 25, 700, 875), false), entry("Left", A1, CGRectMake(9, 9, 9, 9), true),
         relaunched, foreign},
        {{displayA, CGSizeMake(1440, 875)}}};
    struct Row {
        std::string title;
        std::string spaceUUID;
        std::optional<CGRect> frame;
        std::optional<bool> floating;
    };
    const std::vector<Row> rows = {
        {"Left", A1, CGRectMake(0, 25, 700, 875), false}, // the first of two entries
        {"Left", A2, std::nullopt, std::nullopt},          // another desktop
        {"Right", A1, std::nullopt, std::nullopt},         // relaunched since the capture
        {"Photo", B1, std::nullopt, std::nullopt},         // the number belongs to another process
    };
    auto check = [&](const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.title + " " + row.spaceUUID);
            auto frame = provider->logicalFrame(windowTitled(row.title), row.spaceUUID);
            EXPECT_EQ(frame.has_value(), row.frame.has_value());
            if (frame && row.frame) {
                EXPECT_TRUE(CGRectEqualToRect(*frame, *row.frame));
            }
            // An empty optional means that nothing usable was captured, which is not the same as a
            // captured "not floating".
            EXPECT_EQ(provider->isFloating(windowTitled(row.title), row.spaceUUID), row.floating);
        }
        EXPECT_TRUE(provider->filledScreenSize(displayA).has_value());
        EXPECT_FALSE(provider->filledScreenSize(displayB).has_value());

        // Must come after the lookups above: the same queries for Left and displayA that just gave
        // values now give none, with only the connection changed.
        provider->client()->close();
        EXPECT_FALSE(provider->filledScreenSize(displayA).has_value());
        EXPECT_FALSE(provider->logicalFrame(windowTitled("Left"), A1).has_value());
    };
    run([&]() -> Task<void> {
        co_await beginWithCompanion(state);
        check(rows);
        co_await finish();
    });
}

// Two displays' desktops in flight together: one disconnect turns the whole session standalone, and the other
// desktop's pending request, failed by the close, is absorbed too.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, TwoDisplaysInterleavedFallBackTogether) {
    run([&]() -> Task<void> {
        co_await beginWithCompanion(ProtocolTestValues::layoutState());
        // Holding the request at the service keeps both calls unfinished until release, so the
        // failure arrives while both are in flight.
        service->held.insert("acceptLayoutWindows");
        auto left = started([&] { return provider->acceptRestoredWindowLayout(A1, displayA, windowsOf(liveWindow("Left", A1))); });
        auto right = started(
            [&] { return provider->acceptRestoredWindowLayout(B1, displayB, windowsOf(liveWindow("External", B1))); });
        co_await LinkTesting::settle();
        // One request has reached the service's handler while both desktops are already
        // registered, so the other call is still pending when the link closes.
        CO_ASSERT_EQ(service->waiting("acceptLayoutWindows"), 1u);
        EXPECT_EQ(provider->targets().size(), 2u);

        // The failure is set before release, so that the held request ends with it.
        failOnly(*service, "acceptLayoutWindows", Case::disconnected);
        service->release("acceptLayoutWindows");
        EXPECT_EQ(co_await left.value(), "ok");
        EXPECT_EQ(co_await right.value(), "ok");
        EXPECT_EQ(provider->restoreSession(), RestoreSession::standalone());
        EXPECT_TRUE(provider->targets().empty());
        EXPECT_EQ(provider->layoutState(), VantrelIPC::VantrelLayoutState::empty());
        co_await finish();
    });
}

// A restore cancelled while a desktop's request is in flight: the request ends cancelled, not with a fallback,
// and the exit path's end, from the cancelled task, closes the link, which ends the companion's session once.
TEST_F(DeskloomWorkspaceEnvironmentProviderSession, ARequestCancelledInFlightEndsCancelledWithoutFallback) {
    run([&]() -> Task<void> {
        co_await beginWithCompanion(ProtocolTestValues::layoutState());
        const auto session = provider->restoreSession();
        service->held.insert("acceptLayoutWindows");
        // Session and targets are copied inside the task, between the cancelled request and the
        // end call, because the end clears both.
        std::optional<RestoreSession> sessionAfterCancel;
        std::size_t targetsAfterCancel = 0;
        auto restore = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<std::string> {
            auto accepted =
                co_await outcomeOf(provider->acceptRestoredWindowLayout(A1, displayA, windowsOf(liveWindow("Left", A1))));
            sessionAfterCancel = provider->restoreSession();
            targetsAfterCancel = provider->targets().size();
            co_await provider->endLayoutRestore();
            co_return accepted;
        });
        co_await LinkTesting::settle();
        CO_ASSERT_EQ(service->waiting("acceptLayoutWindows"), 1u);
        LoggedLines cleanup("WARNING", "Vantrel restore layout session cleanup failed");
        // This text begins both the standalone line and the unavailable line, so one counter
        // covers either kind of fallback.
        LoggedLines fallback("Vantrel layout integration");
        restore.cancel();
        EXPECT_EQ(co_await restore.value(), "cancelled");
        EXPECT_EQ(sessionAfterCancel, session);
        EXPECT_EQ(targetsAfterCancel, 1u);
        EXPECT_EQ(fallback.added(), 0);
        // The end runs in a task that is already cancelled, so its cleanup fails and is logged
        // once; the session is still cleared and the link still closed.
        EXPECT_EQ(cleanup.added(), 1);
        EXPECT_FALSE(provider->restoreSession());
        EXPECT_FALSE(provider->client()->isConnected());
        // Lets the held request finish on the service's side, so that it is not left waiting when
        // the companion is shut down.
        service->release("acceptLayoutWindows");
        co_await LinkTesting::settle();
        EXPECT_EQ(service->count("end " + session->sessionID.uuidString()), 1u);
        co_await finish();
    });
}

} // namespace DeskloomWorkspaceEnvironmentProviderSessionTests
