/*
 * Checks how a window identity is turned into its Accessibility element and how long the answer is
 * kept. The lookup holds elements in a table, hands them out freely for a short time, checks them
 * after that and searches again when one is stale. Tests make their own lookup, so the table
 * starts empty, and use the application's request count to tell a kept answer from a fresh
 * question. Entries leave the table when the process exits, when it was relaunched or when the
 * table is full.
 */
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

namespace AXWindowElementLookupTests {

using LiveCaptureTesting::ContinuousClock;
using LiveCaptureTesting::failureOf;
using LiveCaptureTesting::LiveMac;
using LiveCaptureTesting::restoreErrorCase;
using LiveCaptureTesting::seconds;
using LiveCaptureTesting::Task;
using LiveCaptureTesting::TestRuntime;
using Workspace::WindowIdentity;
using Workspace::WorkspaceRestoreError;
using Lookup = Workspace::AXWindowElementLookup;

namespace {

using AXWindowElementLookup = LiveMac;

// The element itself is the same in all four calls, so comparing elements cannot show whether it
// was checked. The request count does: unchanged within the 2 s, higher after it.
TEST_F(AXWindowElementLookup, ReusesAnElementWithinTwoSecondsAndChecksItAfterThat) {
    TestRuntime::run([this]() -> Task<void> {
        auto lookup = Lookup::make();
        auto front = identityOf("Front");
        auto pid = front.pid;
        auto first = co_await lookup->resolveElement(front, true);
        CO_ASSERT_TRUE(first.element != nullptr);

        co_await Concurrency::sleep(seconds(1));
        auto requests = machine->accessibilityRequestCount(pid);
        auto reused = co_await lookup->resolveElement(front, true);
        EXPECT_EQ(reused.element, first.element);
        EXPECT_EQ(machine->accessibilityRequestCount(pid), requests);

        // 1.9 s after that hand-out: still within the renewed 2 s.
        co_await Concurrency::sleep(seconds(1.9));
        EXPECT_EQ((co_await lookup->resolveElement(front, false)).element, first.element);
        // This call comes 2.9 s after the first one. It is free only because the hand-out at 1 s
        // restarted the 2 s; counted from the first resolve, the element would have been due for a
        // check.
        EXPECT_EQ(machine->accessibilityRequestCount(pid), requests);

        co_await Concurrency::sleep(seconds(3));
        auto checked = co_await lookup->resolveElement(front, false);
        EXPECT_EQ(checked.element, first.element);
        EXPECT_GT(machine->accessibilityRequestCount(pid), requests);
    });
}

// An element that no longer answers for its window is dropped when checked, and the search finds the new one.
TEST_F(AXWindowElementLookup, AStaleElementIsDroppedAndSearchedAgain) {
    TestRuntime::run([this]() -> Task<void> {
        auto lookup = Lookup::make();
        auto front = identityOf("Front");
        auto first = co_await lookup->resolveElement(front, false);
        CO_ASSERT_TRUE(first.element != nullptr);
        // The window stays open with the same number, but its element now has ID 9000, so the one
        // in the table no longer answers for it.
        machine->setWindowElementID(front.windowID, 9000);
        // Waits past the 2 s of free reuse. Without it the old element would be handed out
        // unchecked.
        co_await Concurrency::sleep(seconds(3));
        // False allows a single attempt, so dropping the old element and finding the new one both
        // have to happen within this one call.
        auto again = co_await lookup->resolveElement(front, false);
        CO_ASSERT_TRUE(again.element != nullptr);
        EXPECT_NE(again.element, first.element);
        EXPECT_EQ(again.element->elementID(), 9000u);
    });
}

// The same pid under a new launch: the old identity is refused and its element forgotten.
TEST_F(AXWindowElementLookup, ARelaunchedProcessGivesWindowIDNotFound) {
    TestRuntime::run([this]() -> Task<void> {
        auto lookup = Lookup::make();
        auto front = identityOf("Front");
        CO_ASSERT_TRUE((co_await lookup->resolveElement(front, false)).element != nullptr);
        machine->killProcess(front.pid);
        // Gives the new process a later launch date. It is the only thing that separates the two,
        // since pid and window number are reused below.
        co_await Concurrency::sleep(seconds(1));
        Simulator::ProcessSpec spec;
        spec.name = "Editor";
        spec.executablePath = "/Applications/Editor.app/Contents/MacOS/Editor";
        spec.pid = front.pid;
        spec.isApplication = true;
        spec.connectToWindowServer = true;
        machine->startProcess(spec);
        Simulator::WindowSpec reused =
            Simulator::WindowSpec::titled("Front again", CGRectMake(100, 100, 600, 400));
        // Takes over the old window number as well, so a lookup that compared numbers alone would
        // return the new process's window.
        reused.id = front.windowID;
        machine->createWindow(front.pid, reused);

        auto error =
            co_await failureOf([&]() -> Task<void> { co_await lookup->resolveElement(front, true); });
        auto notFound = restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(error);
        CO_ASSERT_TRUE(notFound != nullptr);
        EXPECT_EQ(notFound->windowID, front.windowID);
        EXPECT_EQ(notFound->appName, "");
        auto cached = co_await lookup->cachedIdentities();
        // Being refused is not enough: the entry must also leave the table, or it would hold a
        // place for a process that is gone.
        EXPECT_EQ(std::count(cached.begin(), cached.end(), front), 0);
    });
}

// An application whose Accessibility never answers: 21 attempts with 20 pauses, brought to the front once.
TEST_F(AXWindowElementLookup, AHungApplicationGetsTwentyOneAttemptsAndOneActivation) {
    TestRuntime::run([this]() -> Task<void> {
        auto viewer = identityOf("Viewer");
        setBehaviour(viewer.pid, [](Simulator::AccessibilityBehaviour& behaviour) { behaviour.hung = true; });
        int activations = 0;
        // Has to stay in scope until the end of the test, as the subscription lasts only as long
        // as this object.
        auto subscription =
            NSWorkspace::sharedWorkspace()
                .notificationCenter()
                .publisher(NSWorkspaceDidActivateApplicationNotification)
                .sink([&activations, pid = viewer.pid](const Foundation::Notification& notification) {
                    const auto* application =
                        notification.objectForKey<std::shared_ptr<NSRunningApplication>>(
                            NSWorkspaceApplicationKey);
                    // Adds 1 for an activation of the viewer and 0 for another application or a
                    // notification without one.
                    activations += application && (*application)->processIdentifier() == pid;
                });

        // One quick attempt: no pause and no activation.
        auto start = ContinuousClock::now();
        auto quickLookup = Lookup::make();
        auto quick = co_await quickLookup->resolveElement(viewer, false);
        // The cost of one attempt on the hung application, measured here and used as the unit for
        // the longer run below.
        auto attempt = ContinuousClock::now() - start;
        EXPECT_EQ(quick.element, nullptr);
        EXPECT_TRUE(quick.accessibilityUnavailable);
        // Leaves time for a late activation to be delivered, so the zero that follows is not just
        // an early look.
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(activations, 0);

        // Every later attempt first checks the application element it made, which costs a 1 s time-out.
        start = ContinuousClock::now();
        // A new lookup, because the first one may already hold an application element. Its first
        // attempt would then pay for the 1 s check too and the sum below would be off.
        auto thoroughLookup = Lookup::make();
        auto thorough = co_await thoroughLookup->resolveElement(viewer, true);
        EXPECT_EQ(thorough.element, nullptr);
        EXPECT_TRUE(thorough.accessibilityUnavailable);
        // The first attempt stands alone. The other 20 cost a pause, the 1 s check and the attempt
        // itself, which gives 21 attempts and 20 pauses.
        EXPECT_EQ(ContinuousClock::now() - start,
                  attempt + 20 * (attempt + seconds(1) + Lookup::attemptPause));
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(activations, 1);
    });
}

// A search keeps the other windows of the process it meets, so they cost no search; the table keeps the most
// recently used, the window searched for first.
TEST_F(AXWindowElementLookup, KeepsTheWindowsItMeetsUpToItsCapacity) {
    TestRuntime::run([this]() -> Task<void> {
        auto pid = pidOf("com.example.editor");
        // With Front, Third and Fourth the process has at least three windows, more than the two
        // places the table is given, so something has to be left out.
        machine->createWindow(pid, Simulator::WindowSpec::titled("Third", CGRectMake(50, 50, 400, 300)));
        machine->createWindow(pid, Simulator::WindowSpec::titled("Fourth", CGRectMake(60, 60, 400, 300)));
        auto front = identityOf("Front");
        auto lookup = Lookup::make(2);
        CO_ASSERT_TRUE((co_await lookup->resolveElement(front, true)).element != nullptr);
        auto cached = co_await lookup->cachedIdentities();
        CO_ASSERT_EQ(cached.size(), 2u);
        // The list starts with the most recently used. Front leads because it was searched for;
        // the windows met on the way rank behind it and are the first to go.
        EXPECT_EQ(cached.front(), front);

        auto other = cached.back();
        EXPECT_NE(other.windowID, front.windowID);
        auto requests = machine->accessibilityRequestCount(pid);
        EXPECT_TRUE((co_await lookup->resolveElement(other, false)).element != nullptr);
        // The second window was never asked for by name, yet it costs no request, so the search
        // for Front stored a usable element for it.
        EXPECT_EQ(machine->accessibilityRequestCount(pid), requests);
    });
}

// An exited process's entries go with it instead of staying until its pid is reused.
TEST_F(AXWindowElementLookup, AProcessesEntriesGoWhenItExits) {
    TestRuntime::run([this]() -> Task<void> {
        auto lookup = Lookup::make();
        auto front = identityOf("Front");
        auto viewer = identityOf("Viewer");
        CO_ASSERT_TRUE((co_await lookup->resolveElement(front, true)).element != nullptr);
        CO_ASSERT_TRUE((co_await lookup->resolveElement(viewer, true)).element != nullptr);
        auto applications = co_await lookup->cachedApplicationPIDs();
        // The table of application elements is separate from that of windows, so both are looked
        // at before and after the exit.
        EXPECT_EQ(applications, LiveCaptureTesting::setOf<std::int32_t>(front.pid, viewer.pid));

        machine->killProcess(front.pid);
        // Lets the news of the exit arrive. No resolve is made after the kill, so the entries have
        // to go by themselves and not as a side effect of the next search.
        co_await Concurrency::sleep(seconds(1));
        auto cached = co_await lookup->cachedIdentities();
        EXPECT_TRUE(std::none_of(cached.begin(), cached.end(),
                                 [&](const WindowIdentity& identity) { return identity.pid == front.pid; }));
        // The viewer's entry has to survive: the clean-up goes by pid and must not empty the whole
        // table.
        EXPECT_EQ(std::count(cached.begin(), cached.end(), viewer), 1);
        applications = co_await lookup->cachedApplicationPIDs();
        EXPECT_EQ(applications, LiveCaptureTesting::setOf<std::int32_t>(viewer.pid));
    });
}

// Passing true would permit 21 attempts, so an unchanged request count shows that a missing window
// is noticed before the application is asked at all.
TEST_F(AXWindowElementLookup, AWindowThatIsGoneGivesWindowIDNotFoundBeforeAnySearch) {
    TestRuntime::run([this]() -> Task<void> {
        auto lookup = Lookup::make();
        auto front = identityOf("Front");
        machine->closeWindow(front.windowID);
        auto requests = machine->accessibilityRequestCount(front.pid);
        auto error =
            co_await failureOf([&]() -> Task<void> { co_await lookup->resolveElement(front, true); });
        EXPECT_TRUE(restoreErrorCase<WorkspaceRestoreError::WindowIDNotFound>(error) != nullptr);
        EXPECT_EQ(machine->accessibilityRequestCount(front.pid), requests);
    });
}

} // namespace

} // namespace AXWindowElementLookupTests
