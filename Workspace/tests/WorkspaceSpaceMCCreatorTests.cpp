/*
 * Runs the creator of desktops against a simulated Mac: it opens Mission Control, finds the chosen
 * display's group, presses its add button until enough desktops exist, and closes Mission Control
 * again. The fixture's `adding` turns a call into an error pointer, and tests read the outcome
 * from the machine: desktop counts, openings, Escape keys posted and whether Mission Control is
 * still up. Failures are produced by changing the simulated behaviour of Mission Control or of the
 * Dock. Most tests share one concern, that Mission Control is closed before the caller gets its
 * result or error.
 */
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "WindowTools/Displays/ScreenGeometry.hpp"
#include "Workspace/tests/DesktopPreparationTesting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WorkspaceSpaceMCCreatorTests {

using namespace DesktopPreparationTesting;

// Shares its name with the class under test, which is why the tests spell that one out from the
// global namespace.
class WorkspaceSpaceMCCreator : public DesktopsMac {
protected:
    std::shared_ptr<NSScreen> screen(const std::string& displayIdentifier) const {
        // Looks the screen up by its identifier and gives null when none of the connected screens
        // has it.
        for (const auto& candidate : NSScreen::screens()) {
            if (WindowTools::displayIdentifier(*candidate) == displayIdentifier) {
                return candidate;
            }
        }
        return nullptr;
    }
    // Gives back what the call threw, or null when it succeeded. `answer` is written only on
    // success, so after a failure it keeps whatever it held before. The identifier is taken by
    // value because the coroutine still needs it after suspending.
    Task<std::exception_ptr> adding(int count, std::string displayIdentifier, std::optional<bool>* answer = nullptr) {
        auto counting = counter(displayIdentifier);
        co_return co_await failureOf([&]() -> Task<void> {
            auto task = ::Workspace::WorkspaceSpaceMCCreator::addDesktopSpace(count, displayIdentifier, counting);
            auto added = co_await std::move(task);
            if (answer) {
                *answer = added;
            }
        });
    }
};

TEST_F(WorkspaceSpaceMCCreator, PressesTheChosenDisplaysButtonOncePerDesktopAndClosesMissionControl) {
    TestRuntime::run([this]() -> Task<void> {
        std::optional<bool> answer;
        auto error = co_await adding(3, "DISPLAY-B", &answer);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(answer, true);
        // DISPLAY-B starts with one desktop, so three more make 4, while the two on DISPLAY-A stay
        // as they were.
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 4);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 2);
        EXPECT_EQ(missionControlOpenings(), 1);
        // Mission Control is opened without asking for its application to be activated.
        EXPECT_FALSE(machine->applicationOpenings().back().activates);
        EXPECT_FALSE(machine->isMissionControlOpen());
        EXPECT_EQ(escapesPosted(), 1);

        // A press that adds two desktops at once: two presses for three desktops.
        changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) { behaviour.desktopsPerPress = 2; });
        // The goal is 4 + 3 = 7. The first press gives 6, which is still short, and the second
        // gives 8, which is enough. Pressing follows the measured count, so one desktop too many
        // is accepted; three blind presses would have made 10.
        auto twice = co_await adding(3, "DISPLAY-B", &answer);
        EXPECT_EQ(twice, nullptr);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 8);
    });
}

TEST_F(WorkspaceSpaceMCCreator, UsesMissionControlAlreadyOpenAndFindsGroupsWithoutDisplayIDByGeometry) {
    TestRuntime::run([this]() -> Task<void> {
        changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) {
            // Neither group names its display now, so position and size are all that can tell
            // DISPLAY-B from DISPLAY-A.
            behaviour.groupsWithoutDisplayID = {1, 2};
            behaviour.groupsInContainer = false;
        });
        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await Concurrency::sleep(seconds(1));
        auto error = co_await adding(1, "DISPLAY-B");
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 2);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 2);
        // The counter covers openings requested through the application. The test opened Mission
        // Control on the machine itself, so zero means that the creator used what was already
        // showing; it still closes it at the end.
        EXPECT_EQ(missionControlOpenings(), 0);
        EXPECT_FALSE(machine->isMissionControlOpen());
    });
}

// A group that names its display is judged by that alone, even when its position and size are another screen's.
TEST_F(WorkspaceSpaceMCCreator, AGroupNamingAnotherDisplayIsNeverTaken) {
    TestRuntime::run([this]() -> Task<void> {
        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await Concurrency::sleep(seconds(1));
        auto groups = ::Workspace::WorkspaceSpaceMCCreator::missionControlDisplayElements();
        // The groups are indexed below, so the test stops here if there aren't exactly two.
        CO_ASSERT_EQ(groups.size(), 2u);
        auto a = screen("DISPLAY-A");
        auto b = screen("DISPLAY-B");
        EXPECT_TRUE(::Workspace::WorkspaceSpaceMCCreator::displayElementMatches(groups[0], *a, WindowTools::flippedFrame(*a)));
        // The frame passed in is the one this group really has, yet the match fails because the
        // group names DISPLAY-A and the screen is DISPLAY-B.
        EXPECT_FALSE(::Workspace::WorkspaceSpaceMCCreator::displayElementMatches(groups[0], *b, WindowTools::flippedFrame(*a)));
        // The reverse case: the frame belongs to DISPLAY-A, but the group names DISPLAY-B and that
        // decides.
        EXPECT_TRUE(::Workspace::WorkspaceSpaceMCCreator::displayElementMatches(groups[1], *b, WindowTools::flippedFrame(*a)));
        EXPECT_NE(::Workspace::WorkspaceSpaceMCCreator::addDesktopButton(*b), nullptr);

        // The simulator numbers displays from one, so {1} takes the name away from `groups[0]`,
        // and the frame starts to matter for it.
        changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) { behaviour.groupsWithoutDisplayID = {1}; });
        groups = ::Workspace::WorkspaceSpaceMCCreator::missionControlDisplayElements();
        CO_ASSERT_EQ(groups.size(), 2u);
        auto shifted = WindowTools::flippedFrame(*a);
        // A shift of a single point is enough to lose the match, so the comparison by geometry has
        // to be tighter than that.
        shifted.origin.x += 1;
        EXPECT_TRUE(::Workspace::WorkspaceSpaceMCCreator::displayElementMatches(groups[0], *a, WindowTools::flippedFrame(*a)));
        EXPECT_FALSE(::Workspace::WorkspaceSpaceMCCreator::displayElementMatches(groups[0], *a, shifted));
        machine->closeMissionControl();
        co_await Concurrency::sleep(seconds(1));
    });
}

// Each wait's payload; Mission Control is closed before the error comes out, unless closing is what failed.
TEST_F(WorkspaceSpaceMCCreator, EachWaitTimesOutWithItsOwnPayloadAfterClosing) {
    // `awaited` is the exact payload expected in the timeout, `change` breaks one thing, and
    // `closes` tells whether Mission Control should be gone when the error arrives.
    struct Case {
        const char* awaited;
        std::function<void(Simulator::MissionControlBehaviour&)> change;
        bool closes;
    };
    const std::vector<Case> cases{
        {"Mission Control display controls to appear",
         [](Simulator::MissionControlBehaviour& behaviour) { behaviour.displayGroupsAppear = false; }, true},
        {"Add Desktop button on DISPLAY-B",
         [](Simulator::MissionControlBehaviour& behaviour) { behaviour.disabledAddButtons = {2}; }, true},
        {"Desktop count to increase on DISPLAY-B",
         [](Simulator::MissionControlBehaviour& behaviour) { behaviour.desktopsPerPress = 0; }, true},
        {"Mission Control to close", [](Simulator::MissionControlBehaviour& behaviour) { behaviour.ignoresEscape = true; },
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.awaited);
        changeMissionControl([&test](Simulator::MissionControlBehaviour& behaviour) {
            // Starts from the defaults each time, so a row has only its own fault and nothing left
            // over from the one before.
            behaviour = Simulator::MissionControlBehaviour{};
            test.change(behaviour);
        });
        TestRuntime::run([this, &test]() -> Task<void> {
            auto error = co_await adding(1, "DISPLAY-B");
            EXPECT_EQ(creationErrorOf(error), CreationError::timedOut(test.awaited));
            // In the last row the desktop is added and only the closing fails, so Mission Control
            // is expected to be still open there.
            EXPECT_EQ(machine->isMissionControlOpen(), !test.closes);
            // Closes it through the machine, which works even while Escape is ignored, so that the
            // next run starts with Mission Control down.
            machine->closeMissionControl();
            co_await Concurrency::sleep(seconds(1));
        });
    }
    // A held error wins over a failed closing.
    changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) {
        behaviour = Simulator::MissionControlBehaviour{};
        // Two faults at once: the wait for the button on DISPLAY-B fails first, and the closing
        // that follows can't succeed either.
        behaviour.disabledAddButtons = {2};
        behaviour.ignoresEscape = true;
    });
    TestRuntime::run([this]() -> Task<void> {
        auto error = co_await adding(1, "DISPLAY-B");
        // The caller learns about the button, the reason the work stopped, and not about the
        // closing that failed afterwards.
        EXPECT_EQ(creationErrorOf(error), CreationError::timedOut("Add Desktop button on DISPLAY-B"));
        machine->closeMissionControl();
        co_await Concurrency::sleep(seconds(1));
    });
}

TEST_F(WorkspaceSpaceMCCreator, ChecksComeFirstAndAFailedOpeningIsThrownOnceClosed) {
    TestRuntime::run([this]() -> Task<void> {
        std::optional<bool> answer;
        auto negative = co_await adding(-1, "DISPLAY-B");
        EXPECT_EQ(creationErrorOf(negative), CreationError::invalidTargetCount(-1));
        // Asking for no desktops succeeds even on an unknown display, so the count is dealt with
        // before the display is looked up. The next call, with a count of 1, gets as far as the
        // lookup and fails there.
        auto none = co_await adding(0, "DISPLAY-GONE", &answer);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(answer, true);
        auto gone = co_await adding(1, "DISPLAY-GONE");
        EXPECT_EQ(creationErrorOf(gone), CreationError::displayNotFound("DISPLAY-GONE"));
        setTrusted(false);
        auto untrusted = co_await adding(1, "DISPLAY-B");
        EXPECT_EQ(creationErrorOf(untrusted), CreationError::accessibilityPermissionMissing());
        setTrusted(true);
        // None of the four calls so far may have opened Mission Control, the successful one for
        // zero desktops included.
        EXPECT_EQ(missionControlOpenings(), 0) << "Mission Control untouched by the checks";

        machine->failNextMissionControlApplicationOpen("refused");
        auto refused = co_await adding(1, "DISPLAY-B");
        // Stays false for another exception type or another code, so the expectation fails instead
        // of the exception leaving the coroutine. The opening error has to arrive as it was
        // thrown, not as a timeout.
        bool cocoa = false;
        try {
            std::rethrow_exception(refused);
        } catch (const Foundation::CocoaError& error) {
            cocoa = error.code() == Foundation::CocoaError::Code::executableNotLoadable;
        } catch (...) {
        }
        EXPECT_TRUE(cocoa);
        EXPECT_FALSE(machine->isMissionControlOpen());
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 1);
    });
}

TEST_F(WorkspaceSpaceMCCreator, ACancelledCallerGetsItsErrorOnlyOnceMissionControlIsClosed) {
    TestRuntime::run([this]() -> Task<void> {
        // Presses that add nothing keep the creator waiting for the count to rise, which leaves it
        // in the middle of its work when the cancellation comes.
        changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) { behaviour.desktopsPerPress = 0; });
        auto counting = counter("DISPLAY-B");
        auto handle = Concurrency::spawn(Concurrency::MainActor::shared(), [counting]() {
            return ::Workspace::WorkspaceSpaceMCCreator::addDesktopSpace(1, "DISPLAY-B", counting);
        });
        // Long enough for Mission Control to be open and short enough for the wait not to have
        // timed out, as the next check confirms.
        co_await Concurrency::sleep(seconds(3));
        EXPECT_TRUE(machine->isMissionControlOpen());
        handle.cancel();
        // By the time the error can be read here, Mission Control must already be down. The
        // closing therefore has to run to its end, Escape included, although the task is
        // cancelled.
        auto error = co_await failureOf([&handle]() -> Task<void> { co_await handle.value(); });
        EXPECT_TRUE(isCancellation(error));
        EXPECT_FALSE(machine->isMissionControlOpen());
        EXPECT_EQ(escapesPosted(), 1);
    });
}

// Escape only right after a reading that shows Mission Control; an unreadable Dock counts as not showing, and each
// question to it is bounded by one second.
TEST_F(WorkspaceSpaceMCCreator, ClosingPostsNoKeyWhenClosedOrWhenTheDockHangs) {
    TestRuntime::run([this]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto closedAlready = ::Workspace::WorkspaceSpaceMCCreator::closeMissionControlIfNeeded();
        co_await std::move(closedAlready);
        // No time may pass at all: with Mission Control closed, the call returns without posting a
        // key or waiting for anything.
        EXPECT_EQ(ContinuousClock::now(), start);
        EXPECT_EQ(escapesPosted(), 0);

        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await Concurrency::sleep(seconds(1));
        Simulator::AccessibilityBehaviour hung;
        // The Dock stops answering accessibility requests while Mission Control stays open, so
        // what can be read and what is true differ.
        hung.hung = true;
        machine->setAccessibilityBehaviour(pidOf("com.apple.dock"), hung);
        start = ContinuousClock::now();
        EXPECT_FALSE(::Workspace::WorkspaceSpaceMCCreator::isMissionControlActive());
        // Two unanswered questions at one second each give the 2 seconds expected here; a longer
        // time would mean a question without its limit.
        EXPECT_EQ(ContinuousClock::now() - start, seconds(2));
        auto unreadable = ::Workspace::WorkspaceSpaceMCCreator::closeMissionControl();
        // Returns without an error although Mission Control is still up. Since the reading doesn't
        // show it, no Escape is sent that might reach another application.
        co_await std::move(unreadable);
        EXPECT_EQ(escapesPosted(), 0);
        EXPECT_TRUE(machine->isMissionControlOpen());

        // With the Dock answering again, the same call sees Mission Control, posts one Escape and
        // returns once it is closed.
        machine->setAccessibilityBehaviour(pidOf("com.apple.dock"), Simulator::AccessibilityBehaviour{});
        auto closing = ::Workspace::WorkspaceSpaceMCCreator::closeMissionControl();
        co_await std::move(closing);
        EXPECT_EQ(escapesPosted(), 1);
        EXPECT_FALSE(machine->isMissionControlOpen());
    });
}

} // namespace WorkspaceSpaceMCCreatorTests
