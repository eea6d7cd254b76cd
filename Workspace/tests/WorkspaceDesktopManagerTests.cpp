/*
 * Exercises counting, adding and removing desktops against a simulated machine whose system calls
 * can be made to fail or to run extra code. Adding goes through a bridge call first and turns to
 * Mission Control when that call fails or brings no lasting growth. The tests compare the desktop
 * count with the number of bridge creations and Mission Control openings to see which route was
 * taken. Adding and removing share one in-progress flag, which must be free again after success,
 * failure and cancellation.
 */
#include "Workspace/tests/DesktopPreparationTesting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace WorkspaceDesktopManagerTests {

using namespace DesktopPreparationTesting;
using Manager = ::Workspace::WorkspaceDesktopManager;

class WorkspaceDesktopManager : public DesktopsMac {
protected:
    // Turns the outcome into a value: null on success, otherwise the exception that was thrown.
    // Tests can then compare errors without a try block in each coroutine.
    static Task<std::exception_ptr> ensuring(int target, std::string displayIdentifier) {
        // Named: this compiler destroys a capturing lambda twice when it is made inside an awaited expression.
        auto operation = [target, displayIdentifier]() { return Manager::ensureDesktopCount(target, displayIdentifier); };
        auto failing = failureOf(std::move(operation));
        co_return co_await std::move(failing);
    }
    // The strings are taken by value so that the coroutine owns them; references to temporaries
    // made from literals could dangle after a suspension.
    static Task<bool> removing(std::string expected, std::string displayIdentifier) {
        auto task = Manager::removeLastDesktop(std::move(expected), std::move(displayIdentifier));
        co_return co_await std::move(task);
    }

    // The first read of the desktop table that shows the display grown past `count` lets that read through and
    // removes the display's last desktop before the next one.
    void takeBackTheFirstDesktopAdded(const std::string& displayIdentifier, int count) {
        // A hook runs for one call only, so it is armed again while the count is still low. With a
        // count of 1, reads showing 1 desktop change nothing, the read showing 2 passes, and the
        // next read finds 1 again.
        machine->skyLight().runAtNextCall("CGSCopyManagedDisplaySpaces", [this, displayIdentifier, count] {
            if (ordinaryDesktops(displayIdentifier) <= count) {
                takeBackTheFirstDesktopAdded(displayIdentifier, count);
                return;
            }
            // Removing at once would hide the growth entirely; waiting one more read lets it be
            // seen and then vanish.
            machine->skyLight().runAtNextCall("CGSCopyManagedDisplaySpaces", [this, displayIdentifier] {
                auto spaces = machine->spaces(*machine->displayForIdentifier(displayIdentifier));
                machine->removeSpace(spaces.back().id);
            });
        });
    }
};

TEST_F(WorkspaceDesktopManager, CountsOnlyOrdinaryDesktopsAndRefusesWhatItCannotRead) {
    EXPECT_EQ(Manager::desktopCount("DISPLAY-A"), 2);
    EXPECT_EQ(Manager::desktopCount("DISPLAY-B"), 1);
    try {
        Manager::desktopCount("DISPLAY-GONE");
        ADD_FAILURE() << "no such display";
    } catch (const CreationError& error) {
        EXPECT_EQ(error.errorDescription(), "Display not found: DISPLAY-GONE");
    }
    TestRuntime::run([this]() -> Task<void> {
        // Both arguments are wrong and the error names the count, so the count is checked before
        // the display is looked up.
        auto negative = co_await ensuring(-1, "DISPLAY-GONE");
        CO_ASSERT_TRUE(creationErrorOf(negative).has_value());
        EXPECT_EQ(creationErrorOf(negative)->errorDescription(), "Desktop target count must be nonnegative: -1");
        auto gone = co_await ensuring(2, "DISPLAY-GONE");
        EXPECT_EQ(creationErrorOf(gone), CreationError::displayNotFound("DISPLAY-GONE"));
        // An unknown display is an error for removal too, whereas a desktop that may not be
        // removed merely gives false.
        auto removal = co_await failureOf([] { return removing("B1", "DISPLAY-GONE"); });
        EXPECT_EQ(creationErrorOf(removal), CreationError::displayNotFound("DISPLAY-GONE"));

        // Displays sharing their desktops are listed under none of their own identifiers.
        machine->setDisplaysHaveSeparateSpaces(false);
        auto shared = co_await ensuring(1, "DISPLAY-A");
        EXPECT_EQ(creationErrorOf(shared), CreationError::spacesUnavailable("DISPLAY-A"));
        machine->setDisplaysHaveSeparateSpaces(true);
        EXPECT_FALSE(Manager::isOperationInProgress());
    });
}

TEST_F(WorkspaceDesktopManager, AReliableBridgeAddsEveryDesktopWithoutMissionControl) {
    TestRuntime::run([this]() -> Task<void> {
        // The target is a minimum: DISPLAY-A has 2 desktops, so a target of 1 is met already.
        auto met = co_await ensuring(1, "DISPLAY-A");
        EXPECT_EQ(met, nullptr);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 2) << "never removes a desktop";

        auto error = co_await ensuring(3, "DISPLAY-B");
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 3);
        // Going from 1 desktop to 3 takes one bridge creation for each missing desktop.
        EXPECT_EQ(bridgeCreations(), 2);
        EXPECT_EQ(missionControlOpenings(), 0);
        EXPECT_EQ(escapesPosted(), 0);
        EXPECT_FALSE(Manager::isOperationInProgress());
    });
}

TEST_F(WorkspaceDesktopManager, ABridgeYesWithoutGrowthLeavesTheRestToOneMissionControlCall) {
    TestRuntime::run([this]() -> Task<void> {
        takeBackTheFirstDesktopAdded("DISPLAY-B", 1);
        auto error = co_await ensuring(3, "DISPLAY-B");
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 3);
        // The one desktop the bridge added is taken back, so the bridge is given up and both
        // missing desktops come from a single Mission Control opening.
        EXPECT_EQ(bridgeCreations(), 1);
        EXPECT_EQ(missionControlOpenings(), 1);
        EXPECT_FALSE(machine->isMissionControlOpen());
    });
}

TEST_F(WorkspaceDesktopManager, DesktopsStillMissingAfterMissionControlTimeOut) {
    TestRuntime::run([this]() -> Task<void> {
        // Both routes are blocked: the bridge call fails, and Mission Control never shows the
        // display controls that adding a desktop waits for.
        machine->skyLight().failNextCall("SLSBridgedSpaceCreateOperation");
        changeMissionControl([](Simulator::MissionControlBehaviour& behaviour) { behaviour.displayGroupsAppear = false; });
        auto error = co_await ensuring(2, "DISPLAY-B");
        EXPECT_EQ(creationErrorOf(error), CreationError::timedOut("Mission Control display controls to appear"));
        EXPECT_FALSE(Manager::isOperationInProgress());
    });
}

TEST_F(WorkspaceDesktopManager, RemovesOnlyTheExpectedLastDesktopAndNeverTheOnlyOne) {
    TestRuntime::run([this]() -> Task<void> {
        // A2 is the last desktop; the full-screen Space after it is not one.
        bool first = co_await removing("A1", "DISPLAY-A");
        EXPECT_FALSE(first);
        bool fullScreen = co_await removing("A-FULL", "DISPLAY-A");
        EXPECT_FALSE(fullScreen);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 2);
        bool last = co_await removing("A2", "DISPLAY-A");
        EXPECT_TRUE(last);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 1);
        // A1 is now the last desktop and matches the expected one, so only the rule about the sole
        // desktop stops this removal.
        bool only = co_await removing("A1", "DISPLAY-A");
        EXPECT_FALSE(only);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 1);
        EXPECT_FALSE(Manager::isOperationInProgress());
    });
}

TEST_F(WorkspaceDesktopManager, OperationsTakeTurnsAndACancelledWaiterLeavesTheFlagAlone) {
    TestRuntime::run([this]() -> Task<void> {
        auto adding = Concurrency::spawn(Concurrency::MainActor::shared(),
                                         [] { return Manager::ensureDesktopCount(3, "DISPLAY-B"); });
        // Long enough for the first operation to take the flag, but not to finish.
        co_await Concurrency::sleep(milliseconds(50));
        EXPECT_TRUE(Manager::isOperationInProgress());
        // A count already met needs no turn.
        auto met = co_await ensuring(2, "DISPLAY-A");
        EXPECT_EQ(met, nullptr);

        // Both tasks ask for the same desktop, so the later success of the waiting one shows that
        // the cancelled one never removed A2.
        auto waiting = Concurrency::spawn(Concurrency::MainActor::shared(), [] { return removing("A2", "DISPLAY-A"); });
        auto cancelled = Concurrency::spawn(Concurrency::MainActor::shared(), [] { return removing("A2", "DISPLAY-A"); });
        co_await Concurrency::sleep(milliseconds(150));
        cancelled.cancel();
        auto cancellation = co_await failureOf([&cancelled]() -> Task<void> { co_await cancelled.value(); });
        EXPECT_TRUE(isCancellation(cancellation));
        EXPECT_TRUE(Manager::isOperationInProgress()) << "the first still holds it";
        EXPECT_FALSE(waiting.isFinished());
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 2);

        co_await adding.value();
        EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 3);
        bool removed = co_await waiting.value();
        EXPECT_TRUE(removed);
        EXPECT_EQ(ordinaryDesktops("DISPLAY-A"), 1);
        EXPECT_FALSE(Manager::isOperationInProgress());

        // Cancelled while holding the flag: free again at once.
        auto abandoned = Concurrency::spawn(Concurrency::MainActor::shared(),
                                            [] { return Manager::ensureDesktopCount(5, "DISPLAY-B"); });
        co_await Concurrency::sleep(milliseconds(50));
        abandoned.cancel();
        auto stopped = co_await failureOf([&abandoned]() -> Task<void> { co_await abandoned.value(); });
        EXPECT_TRUE(isCancellation(stopped));
        EXPECT_FALSE(Manager::isOperationInProgress());
    });
}

} // namespace WorkspaceDesktopManagerTests
