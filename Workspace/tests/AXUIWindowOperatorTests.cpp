/*
 * Drives the window operator against a simulated Mac and checks the end state, the attribute
 * writes sent to the application and the exact time an operation takes. The fixture supplies
 * window identities and helpers; a test first sets how an application misbehaves, then awaits the
 * operator inside the runtime. Elapsed time is compared for equality as a number of poll pauses,
 * so an added or dropped check in the operator shows up as a failure. Writes accumulate on the
 * machine, so a test clears them before the step it wants to judge.
 */
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/CFURL.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <gtest/gtest.h>

namespace AXUIWindowOperatorTests {

using LiveCaptureTesting::ContinuousClock;
using LiveCaptureTesting::failureOf;
using LiveCaptureTesting::isCancellation;
using LiveCaptureTesting::isTimeout;
using LiveCaptureTesting::LiveMac;
using LiveCaptureTesting::loggedCount;
using LiveCaptureTesting::milliseconds;
using LiveCaptureTesting::restoreErrorCase;
using LiveCaptureTesting::seconds;
using LiveCaptureTesting::Task;
using LiveCaptureTesting::TestRuntime;
using Workspace::AXLiveWindowSnapshot;
using Workspace::WindowIdentity;
using Workspace::WorkspaceRestoreError;
using Operator = Workspace::AXUIWindowOperator;

namespace {

// The editor's "Front" window sits at (100, 100, 600, 400) relative to the display's visible frame, which
// starts 24 points down (the menu bar).
class AXUIWindowOperator : public LiveMac {
protected:
    std::shared_ptr<Operator> windowOperator = Operator::shared();
    // Read while the fixture is being built, after the base has set up the Mac. It is a copy, so a
    // later change to the window or its process does not update it.
    WindowIdentity front = identityOf("Front");
    // Named, not made in an awaited call: see `listOf`.
    const std::string displayA = "DISPLAY-A";
    // Matches no display of the simulated Mac; it must stay that way for the missing-display error
    // to appear.
    const std::string noSuchDisplay = "NO-SUCH-DISPLAY";
    // SPACE-A1 is the desktop its display shows, so moves to it are accepted. SPACE-A2 is shown by
    // no display at the start, and a move there is refused.
    const std::string spaceA1 = "SPACE-A1";
    const std::string spaceA2 = "SPACE-A2";

    // The operator takes frames relative to the visible frame while the machine stores them from
    // the top of the screen. Front is stored at y = 124 and comes back as 124 - 24 = 100. Only y
    // is shifted, so this holds for a display whose visible frame starts at x = 0.
    CGRect relativeBounds(const std::string& title) const {
        auto bounds = machine->window(window(title))->bounds;
        return CGRectOffset(bounds, 0, -24);
    }
    // The attribute writes the application of `pid` received since the last call.
    std::vector<std::string> takeWrites(std::int32_t pid) {
        std::vector<std::string> names;
        for (const auto& write : machine->accessibilityWrites()) {
            if (write.pid == pid) {
                // Only the enhanced user interface write carries its value into the name, because
                // there the order of off and on matters. A value that is not a boolean leaves the
                // bare attribute name.
                auto flag = write.value ? write.value->boolValue() : std::nullopt;
                names.push_back(write.attribute + (write.attribute == "AXEnhancedUserInterface" && flag
                                                       ? (*flag ? "=true" : "=false")
                                                       : ""));
            }
        }
        // This drops the writes of all processes, not just those of the pid asked for. A test that
        // watches two applications has to read both before clearing.
        machine->clearAccessibilityWrites();
        return names;
    }
    // Builds the least a live window needs here: window number, pid and launch date, the three
    // parts that identify it. The other fields stay empty, so an operation that relied on title or
    // bounds would not get them from this.
    static AXLiveWindowSnapshot liveWindow(const WindowIdentity& identity) {
        AXLiveWindowSnapshot live{
            identity.windowID,         CGRectZero, std::nullopt, {}, std::nullopt, std::nullopt,
            identity.processLaunchDate};
        live.snapshot.appInfo.pid = identity.pid;
        return live;
    }
    // Measures one operation on the same clock the operator sleeps on. The callable is taken by
    // value and so lives in this coroutine's frame; a lambda coroutine reaches its captures
    // through the lambda object, which has to outlive the suspended body. An error from the
    // operation passes through and no duration is returned.
    template <class Operation> static Task<Concurrency::Duration> timed(Operation operation) {
        auto start = ContinuousClock::now();
        auto running = operation();
        co_await std::move(running);
        co_return ContinuousClock::now() - start;
    }
};

// MARK: - Frame

TEST_F(AXUIWindowOperator, AClampedWindowIsAcceptedAfterThreeStableReads) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        // Ten points less than the requested 600 x 400 in both directions, so the window can never
        // reach the target and an exact match cannot end the wait.
        behaviour.maximumWindowSize = CGSizeMake(590, 390);
    });
    TestRuntime::run([this]() -> Task<void> {
        auto target = CGRectMake(200, 150, 600, 400);
        auto took = co_await timed(
            [&]() -> Task<void> { co_await windowOperator->setFrame(target, front, displayA); });
        // The position is right and the size stays at 590 x 390, so the frame is taken as the
        // application's final answer once three further reads agree, one pause apart.
        EXPECT_EQ(took, 3 * Operator::pollPause);
        EXPECT_TRUE(CGRectEqualToRect(relativeBounds("Front"), CGRectMake(200, 150, 590, 390)));
    });
}

// An application that moves the window again a little after each write settles 3 stable reads after its move.
TEST_F(AXUIWindowOperator, ALateMovingWindowSettlesThreeStableReadsAfterItsMove) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        behaviour.maximumWindowSize = CGSizeMake(590, 390);
        // The move comes 150 ms after a write, between the first and second pause, so the first
        // reads agree on a place that is not final.
        behaviour.lateMove =
            Simulator::AccessibilityBehaviour::LateMove{milliseconds(150), CGPointMake(5, 5), CGSizeZero};
    });
    TestRuntime::run([this]() -> Task<void> {
        auto took = co_await timed([&]() -> Task<void> {
            co_await windowOperator->setFrame(CGRectMake(200, 150, 600, 400), front, displayA);
        });
        // With a pause of 0.1 s, the read at 0.2 s is the first to see the move made at 0.15 s.
        // The reads at 0.3, 0.4 and 0.5 s agree with it, which makes five pauses. Counting stable
        // reads from the write instead would end at 0.3 s.
        EXPECT_EQ(took, 5 * Operator::pollPause);
        // The late offset of (5, 5) is kept: 200 + 5 and 150 + 5. The operator accepts the place
        // the application chose and does not write again to correct it.
        EXPECT_TRUE(CGRectEqualToRect(relativeBounds("Front"), CGRectMake(205, 155, 590, 390)));
    });
}

// A frame that never changes is stable too, yet stability alone must not count as success. Here
// the window keeps its old frame of (100, 100, 600, 400), far from the target, so the operator
// goes on checking to its limit and then fails.
TEST_F(AXUIWindowOperator, AFrameTheApplicationNeverTakesFailsAfterThirtyChecks) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        behaviour.ignoredAttributes = {"AXPosition", "AXSize"};
    });
    TestRuntime::run([this]() -> Task<void> {
        // The count is taken beforehand and compared as a difference, so lines logged earlier do
        // not matter. The window number is part of the text searched for.
        long warnings = loggedCount("Workspace restore frame verification timed out windowID: " +
                                    std::to_string(front.windowID));
        auto start = ContinuousClock::now();
        auto error = co_await failureOf([&]() -> Task<void> {
            co_await windowOperator->setFrame(CGRectMake(800, 400, 300, 200), front, displayA);
        });
        EXPECT_EQ(ContinuousClock::now() - start, 30 * Operator::pollPause);
        // Gives null when the error is of another kind or case, so the pointer has to be asserted
        // before its fields are read.
        auto failed = restoreErrorCase<WorkspaceRestoreError::FrameFailed>(error);
        CO_ASSERT_TRUE(failed != nullptr);
        EXPECT_EQ(failed->windowID, front.windowID);
        EXPECT_EQ(failed->reason, "The application did not keep the requested window position or size.");
        EXPECT_EQ(failed->appName, "Editor");
        EXPECT_EQ(loggedCount("Workspace restore frame verification timed out windowID: " +
                              std::to_string(front.windowID)),
                  warnings + 1);
    });
}

// Position first when the window fits at its new place with its old size, four writes when neither order
// fits; the enhanced user interface is off while the frame is written.
TEST_F(AXUIWindowOperator, WritesInTheOrderTheFitChoosesWithTheEnhancedInterfaceOff) {
    auto application = AXUIElementCreateApplication(front.pid);
    // The operator switches this off and back on only when it finds it on. Without this line the
    // two flag writes would be missing from the lists below.
    AccessibilityElement::setEnhancedUserInterface(application, true);
    // Throws away the write made by the setup line above, which would otherwise head the first
    // list.
    takeWrites(front.pid);
    TestRuntime::run([this]() -> Task<void> {
        // The old size of 600 x 400 placed at (300, 200) reaches to (900, 600), which still fits,
        // so position goes first and one write of each is enough.
        co_await windowOperator->setFrame(CGRectMake(300, 200, 500, 300), front, displayA);
        EXPECT_EQ(takeWrites(front.pid),
                  LiveCaptureTesting::listOf<std::string>("AXEnhancedUserInterface=false", "AXPosition",
                                                          "AXSize", "AXEnhancedUserInterface=true"));
        // The window is now (300, 200, 500, 300). Moving first would reach x = 1000 + 500 = 1500,
        // and resizing first would reach 300 + 1200 = 1500 as well. Neither step fits the display,
        // so size and position are both written twice.
        co_await windowOperator->setFrame(CGRectMake(1000, 576, 1200, 650), front, displayA);
        EXPECT_EQ(takeWrites(front.pid), LiveCaptureTesting::listOf<std::string>(
                                             "AXEnhancedUserInterface=false", "AXSize", "AXPosition",
                                             "AXSize", "AXPosition", "AXEnhancedUserInterface=true"));
        // Already there: nothing is written.
        co_await windowOperator->setFrame(CGRectMake(1000, 576, 1200, 650), front, displayA);
        // The flag is still switched off and on around the comparison, so an empty list would be
        // the wrong expectation here even though position and size are untouched.
        EXPECT_EQ(takeWrites(front.pid),
                  LiveCaptureTesting::listOf<std::string>("AXEnhancedUserInterface=false",
                                                          "AXEnhancedUserInterface=true"));
    });
}

// Checks what happens ahead of the frame write. An unknown display has to stop the call before the
// application is touched, while a minimised window is brought back first and the call then carries
// on.
TEST_F(AXUIWindowOperator, AMissingDisplayOrAMinimisedWindowAreDealtWithBeforeTheWrite) {
    TestRuntime::run([this]() -> Task<void> {
        takeWrites(front.pid);
        auto error = co_await failureOf([&]() -> Task<void> {
            co_await windowOperator->setFrame(CGRectMake(0, 0, 300, 200), front, noSuchDisplay);
        });
        auto missing = restoreErrorCase<WorkspaceRestoreError::MissingTargetDisplay>(error);
        CO_ASSERT_TRUE(missing != nullptr);
        EXPECT_EQ(missing->displayIdentifier, noSuchDisplay);
        // The failure comes from resolving the display, so the window keeps its old frame and
        // needs no undoing.
        EXPECT_TRUE(takeWrites(front.pid).empty());

        // A minimised window comes back first; the frame is written once it has.
        machine->setWindowMinimized(front.windowID, true);
        co_await windowOperator->setFrame(CGRectMake(300, 200, 500, 300), front, displayA);
        EXPECT_FALSE(machine->window(front.windowID)->minimized);
        // The order is the point: AXMinimized comes before the frame attributes. It appears once
        // because the machine's own call above leaves no accessibility write. The enhanced
        // interface was not on, so there are no flag writes.
        EXPECT_EQ(takeWrites(front.pid),
                  LiveCaptureTesting::listOf<std::string>("AXMinimized", "AXPosition", "AXSize"));
    });
}

// MARK: - Minimise and full screen

// Accessibility that cannot tell is replaced by the window server's word.
TEST_F(AXUIWindowOperator, AMinimiseIsVerifiedThroughTheWindowServerWhenAccessibilityCannotTell) {
    auto element = machine->windowElement(front.windowID);
    // Reading AXMinimized now fails instead of giving true or false, which forces the check onto
    // the window server's answer.
    machine->setAccessibilityAttributeError(front.pid, *element, "AXMinimized", kAXErrorCannotComplete);
    TestRuntime::run([this]() -> Task<void> {
        // The window goes down from this side task at 0.35 s, so the time the operator takes shows
        // when it noticed and not merely that it returned.
        auto minimise = Concurrency::spawn(Concurrency::MainActor::shared(), [this]() -> Task<void> {
            co_await Concurrency::sleep(milliseconds(350));
            machine->setWindowMinimized(front.windowID, true);
        });
        auto took =
            co_await timed([&]() -> Task<void> { co_await windowOperator->setMinimized(true, front); });
        // Checks at 0.1, 0.2 and 0.3 s still see the window up; the one at 0.4 s is the first
        // after 0.35 s, which makes four pauses.
        EXPECT_EQ(took, 4 * Operator::pollPause);
        co_await minimise.value();

        // Already minimised for the window server: nothing is asked of the application.
        auto requests = machine->accessibilityRequestCount(front.pid);
        co_await windowOperator->setMinimized(true, front);
        // An unchanged count covers reads as well as writes, so the early return has to be decided
        // before Accessibility is consulted at all.
        EXPECT_EQ(machine->accessibilityRequestCount(front.pid), requests);
    });
}

TEST_F(AXUIWindowOperator, AWindowThatStaysMinimisedFailsAfterTwentyAttempts) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        behaviour.ignoredAttributes = {"AXMinimized"};
    });
    // Set on the machine directly, because the application ignores AXMinimized and a request
    // through Accessibility would leave the window up.
    machine->setWindowMinimized(front.windowID, true);
    TestRuntime::run([this]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto error =
            co_await failureOf([&]() -> Task<void> { co_await windowOperator->setMinimized(false, front); });
        // Twenty attempts with a pause of 0.1 s give up after 2 s, sooner than the 3 s a frame is
        // allowed.
        EXPECT_EQ(ContinuousClock::now() - start, 20 * Operator::pollPause);
        auto failed = restoreErrorCase<WorkspaceRestoreError::MinimizeFailed>(error);
        CO_ASSERT_TRUE(failed != nullptr);
        EXPECT_EQ(failed->appName, "Editor");
    });
}

// When the desktop cannot confirm a full-screen window, five attempts in a row with Accessibility saying so
// will do.
TEST_F(AXUIWindowOperator, FullScreenIsTakenOnFiveConfirmationsWhenTheDesktopCannotTell) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        // The window counts as full screen only after 0.65 s, between two attempts, so the first
        // positive answer falls on a known attempt.
        behaviour.fullScreenDuration = milliseconds(650);
    });
    // Both ways of asking for a window's desktops are removed, which leaves Accessibility as the
    // only confirmation and brings in the rule of five in a row.
    machine->skyLight().removeSymbol("SLSCopySpacesForWindows");
    machine->skyLight().removeSymbol("CGSCopySpacesForWindows");
    TestRuntime::run([this]() -> Task<void> {
        auto took =
            co_await timed([&]() -> Task<void> { co_await windowOperator->setFullScreen(true, front); });
        // True from the attempt at 0.7 s; the fifth in a row is at 1.1 s.
        EXPECT_EQ(took, 11 * Operator::pollPause);
        // Accessibility says full screen: asked again, nothing to do.
        machine->clearAccessibilityWrites();
        co_await windowOperator->setFullScreen(true, front);
        EXPECT_TRUE(takeWrites(front.pid).empty());
    });
}

// The counterpart with the desktop lookup in place. Leaving depends on having entered, so the two
// halves must stay in this order; the state is read from the window's element and not inferred
// from the call returning.
TEST_F(AXUIWindowOperator, FullScreenIsEnteredAndLeftOnAFullScreenDesktop) {
    TestRuntime::run([this]() -> Task<void> {
        co_await windowOperator->setFullScreen(true, front);
        EXPECT_EQ(AccessibilityElement::isFullScreen(windowElement("Front")), true);
        co_await windowOperator->setFullScreen(false, front);
        EXPECT_EQ(AccessibilityElement::isFullScreen(windowElement("Front")), false);
    });
}

// MARK: - Hiding and desktops

// The request is made again after the 6th and the 11th failed check: an application that starts listening at
// 0.75 s hides at the third request, at 1.0 s.
TEST_F(AXUIWindowOperator, HidingIsAskedAgainAtTheSixthAndEleventhCheck) {
    auto viewer = identityOf("Viewer");
    machine->setIgnoresHide(viewer.pid, true);
    TestRuntime::run([this, viewer]() -> Task<void> {
        // Runs beside the operator and lifts the refusal at 0.75 s. The request at 0.5 s is
        // therefore still lost, and the one at 1.0 s is the first to be heard.
        auto listen = Concurrency::spawn(Concurrency::MainActor::shared(), [this, viewer]() -> Task<void> {
            co_await Concurrency::sleep(milliseconds(750));
            machine->setIgnoresHide(viewer.pid, false);
        });
        auto took =
            co_await timed([&]() -> Task<void> { co_await windowOperator->setAppHidden(true, viewer); });
        // The first check is at 0 s, so the 6th is at 0.5 s and the 11th at 1.0 s. The request
        // that follows the 11th works and the check at 1.1 s sees it: eleven pauses.
        EXPECT_EQ(took, 11 * Operator::pollPause);
        co_await listen.value();

        // Already hidden: no request.
        took = co_await timed([&]() -> Task<void> { co_await windowOperator->setAppHidden(true, viewer); });
        // Exactly zero means the state is looked at before any pause, so repeating the call costs
        // no time.
        EXPECT_EQ(took, Concurrency::Duration::zero());
        co_await windowOperator->setAppHidden(false, viewer);
        EXPECT_FALSE(machine->process(viewer.pid)->hidden);
    });
}

TEST_F(AXUIWindowOperator, AnApplicationThatNeverHidesFailsAfterTwentyChecks) {
    auto viewer = identityOf("Viewer");
    machine->setIgnoresHide(viewer.pid, true);
    TestRuntime::run([this, viewer]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto error =
            co_await failureOf([&]() -> Task<void> { co_await windowOperator->setAppHidden(true, viewer); });
        // The requests made again after the 6th and 11th check do not extend the limit: it remains
        // 20 checks, or 2 s.
        EXPECT_EQ(ContinuousClock::now() - start, 20 * Operator::pollPause);
        auto failed = restoreErrorCase<WorkspaceRestoreError::AppHideFailed>(error);
        CO_ASSERT_TRUE(failed != nullptr);
        EXPECT_EQ(failed->appName, "Viewer");
    });
}

// Covers the three outcomes of a move: the window is moved and framed, it is already there and
// left alone, or the desktop is refused. The operator takes the desktop's identifier, while the
// machine reports its own space IDs, hence the lookup by name.
TEST_F(AXUIWindowOperator, MovesAWindowToTheDesktopItsDisplayShows) {
    TestRuntime::run([this]() -> Task<void> {
        auto other = identityOf("Other desktop");
        auto a1 = spaceNamed("SPACE-A1");
        co_await windowOperator->moveToDesktop(other, spaceA1, CGRectMake(10, 20, 400, 300));
        // The whole list is compared, so the window must have left its old desktop and not merely
        // been added to the new one.
        EXPECT_EQ(machine->spacesOfWindow(other.windowID, false),
                  LiveCaptureTesting::listOf<Simulator::SpaceID>(a1));
        // The frame passed to a move is relative to the visible frame, as in setFrame, and is
        // applied as part of the move.
        EXPECT_TRUE(CGRectEqualToRect(relativeBounds("Other desktop"), CGRectMake(10, 20, 400, 300)));

        // Already there alone: the frame is left as it is.
        auto frontBounds = machine->window(front.windowID)->bounds;
        co_await windowOperator->moveToDesktop(front, spaceA1, CGRectMake(0, 0, 300, 300));
        EXPECT_TRUE(CGRectEqualToRect(machine->window(front.windowID)->bounds, frontBounds));

        // A desktop no display shows now: refused at once.
        auto error = co_await failureOf(
            [&]() -> Task<void> { co_await windowOperator->moveToDesktop(front, spaceA2, std::nullopt); });
        auto failed = restoreErrorCase<WorkspaceRestoreError::MoveFailed>(error);
        CO_ASSERT_TRUE(failed != nullptr);
        // For a refused desktop the reason carries the identifier that was asked for, not a
        // sentence.
        EXPECT_EQ(failed->reason, "SPACE-A2");
        // The refusal comes before anything is changed, so Front is still on its first desktop
        // alone.
        EXPECT_EQ(machine->spacesOfWindow(front.windowID, false),
                  LiveCaptureTesting::listOf<Simulator::SpaceID>(a1));
    });
}

TEST_F(AXUIWindowOperator, AClosedWindowOrARelaunchedProcessIsNotFound) {
    TestRuntime::run([this]() -> Task<void> {
        auto stale = front;
        // Only the launch date differs, by 10 s. Window number and pid still match an open window
        // of a running process, so an operation that skipped the date would act on it and the test
        // would fail.
        stale.processLaunchDate =
            Foundation::Date{front.processLaunchDate.timeIntervalSinceReferenceDate - 10};
        // The public operations share one rule for a stale identity, so they are run through the
        // same expectations. The lambdas capture by reference and are awaited inside this scope,
        // while stale is still alive.
        for (const auto& operation : LiveCaptureTesting::listOf<std::function<Task<void>()>>(
                 [&]() -> Task<void> {
                     co_await windowOperator->setFrame(CGRectMake(0, 0, 300, 300), stale, displayA);
                 },
                 [&]() -> Task<void> { co_await windowOperator->setMinimized(true, stale); },
                 [&]() -> Task<void> { co_await windowOperator->setFullScreen(true, stale); },
                 [&]() -> Task<void> { co_await windowOperator->setAppHidden(true, stale); },
                 [&]() -> Task<void> {
                     co_await windowOperator->moveToDesktop(stale, spaceA1, std::nullopt);
                 },
                 [&]() -> Task<void> { co_await windowOperator->focus(stale); })) {
            auto failing = failureOf(operation);
            auto error = co_await std::move(failing);
            auto notFound = restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(error);
            // The application name stays empty although a process with that pid is running: it is
            // not the process the identity was made for, so its name must not be reported.
            EXPECT_TRUE(notFound != nullptr && notFound->windowID == front.windowID &&
                        notFound->appName.empty());
        }
    });
}

// MARK: - Cancellation and a stalled window server

TEST_F(AXUIWindowOperator, NothingIsWrittenOrAskedAfterCancellation) {
    setBehaviour(front.pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        // Keeps setFrame polling for its full 3 s, which leaves time to cancel it in the middle.
        behaviour.ignoredAttributes = {"AXPosition", "AXSize"};
    });
    TestRuntime::run([this]() -> Task<void> {
        auto setting = Concurrency::spawn(Concurrency::MainActor::shared(), [this]() -> Task<void> {
            co_await windowOperator->setFrame(CGRectMake(800, 400, 300, 200), front, displayA);
        });
        // 1.05 s lies between the checks at 1.0 and 1.1 s, so the cancellation reaches the
        // operator during a pause.
        co_await Concurrency::sleep(milliseconds(1050));
        setting.cancel();
        auto error = co_await failureOf([&]() -> Task<void> { co_await setting.value(); });
        EXPECT_TRUE(isCancellation(error));
        auto requests = machine->accessibilityRequestCount(front.pid);
        takeWrites(front.pid);
        // Longer than the 1.95 s the polling had left, so a loop that ignored the cancellation
        // would show up as further requests.
        co_await Concurrency::sleep(seconds(3));
        EXPECT_EQ(machine->accessibilityRequestCount(front.pid), requests);
        EXPECT_TRUE(takeWrites(front.pid).empty());
    });
}

// Window server calls can block, so the operator has to make them away from the main thread. The
// test runs a row of operations and then looks at which thread the calls came from.
TEST_F(AXUIWindowOperator, TheMainThreadMakesNoWindowServerCall) {
    TestRuntime::run([this]() -> Task<void> {
        machine->windowServerPace().resetCallCounts();
        co_await windowOperator->setFrame(CGRectMake(300, 200, 500, 300), front, displayA);
        co_await windowOperator->setMinimized(true, front);
        co_await windowOperator->setMinimized(false, front);
        auto other = identityOf("Other desktop");
        auto viewer = identityOf("Viewer");
        auto live = liveWindow(front);
        co_await windowOperator->moveToDesktop(other, spaceA1, CGRectMake(10, 20, 400, 300));
        co_await windowOperator->setAppHidden(true, viewer);
        co_await windowOperator->focus(front);
        co_await windowOperator->loadDocumentURL(live);
        // Guards the next line: with no calls at all, zero on the main thread would prove nothing.
        EXPECT_GT(machine->windowServerPace().totalCallCount(), 0u);
        EXPECT_EQ(mainThreadWindowServerCalls(), 0u);
    });
}

// Every check of the window server is bounded: a stalled one ends the operation with the time-out after 5 s
// while the main thread goes on.
TEST_F(AXUIWindowOperator, AStalledWindowServerEndsTheOperationAfterFiveSeconds) {
    TestRuntime::run([this]() -> Task<void> {
        auto other = identityOf("Other desktop");
        // One operation for frame, desktop and minimising, because they reach the window server by
        // different checks. The lambdas refer to locals of this body, so the task has to be
        // awaited before it ends.
        auto checks = LiveCaptureTesting::expectTimeoutsWhileTheMainThreadRuns(
            machine,
            LiveCaptureTesting::listOf<std::function<Task<void>()>>(
                [&]() -> Task<void> {
                    co_await windowOperator->setFrame(CGRectMake(300, 200, 500, 300), front, displayA);
                },
                [&]() -> Task<void> { co_await windowOperator->moveToDesktop(other, spaceA1, std::nullopt); },
                [&]() -> Task<void> { co_await windowOperator->setMinimized(true, front); }));
        co_await std::move(checks);
    });
}

// MARK: - Focus and the document

TEST_F(AXUIWindowOperator, FocusIsAttemptedUntilTheWindowHasItThenLeftAlone) {
    TestRuntime::run([this]() -> Task<void> {
        auto viewer = identityOf("Viewer");
        takeWrites(viewer.pid);
        co_await windowOperator->focus(viewer);
        EXPECT_EQ(machine->frontmostApplication(), viewer.pid);
        auto writes = takeWrites(viewer.pid);
        // Only AXMain is counted, since focusing may write other attributes too. More than one
        // would mean the operator kept asking after the window had focus.
        EXPECT_EQ(std::count(writes.begin(), writes.end(), "AXMain"), 1);

        co_await windowOperator->focus(viewer);
        // Focus is checked before anything is written, so calling again for a focused window does
        // not disturb the application.
        EXPECT_TRUE(takeWrites(viewer.pid).empty());
    });
}

// An application may give its document as text or as a URL value, and the operator turns both into
// a URL. Here a plain path becomes a file URL, a web address is kept as it is, and the number 4
// gives no address and no error.
TEST_F(AXUIWindowOperator, ReadsTheDocumentAddressOfAWindow) {
    auto element = *machine->windowElement(front.windowID);
    auto live = liveWindow(front);
    struct DocumentCase {
        CFValue value;
        std::optional<std::string> address;
    };
    std::vector<DocumentCase> cases{
        {CFValue("/Users/me/notes.txt"), "file:///Users/me/notes.txt"},
        {CFValue("https://example.com/page"), "https://example.com/page"},
        {CFValue(""), std::nullopt},
        {CFValueWithURL(*Foundation::URL::string("https://example.com/kept")), "https://example.com/kept"},
        {CFValue(std::int64_t{4}), std::nullopt},
    };
    TestRuntime::run([&]() -> Task<void> {
        for (const auto& test : cases) {
            // Overwrites the same attribute on the same element, so a case replaces the one before
            // it.
            machine->setAccessibilityAttribute(front.pid, element, "AXDocument", test.value);
            auto address = co_await windowOperator->loadDocumentURL(live);
            // Compared as text so that a missing address and a wrong one are told apart in one
            // expectation.
            EXPECT_EQ(address ? std::optional(address->absoluteString()) : std::nullopt, test.address);
        }
        auto numberless = live;
        numberless.windowID = 0;
        // Window number 0 stands for no window: the result is empty and nothing is thrown, unlike
        // the undated window below.
        EXPECT_FALSE((co_await windowOperator->loadDocumentURL(numberless)).has_value());
        // Dated now instead, a moment after every launch of this Mac.
        co_await Concurrency::sleep(seconds(1));
        auto undated = live;
        // With no launch date the current time takes its place. After the 1 s pause that is later
        // than the editor's launch, so the identity matches no process and is refused.
        undated.processLaunchDate.reset();
        auto error =
            co_await failureOf([&]() -> Task<void> { co_await windowOperator->loadDocumentURL(undated); });
        EXPECT_TRUE(restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(error) != nullptr);
    });
}

} // namespace

} // namespace AXUIWindowOperatorTests
