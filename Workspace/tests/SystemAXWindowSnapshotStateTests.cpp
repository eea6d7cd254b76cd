/*
 * These tests read window facts from a simulated Mac in two ways: per-window attributes through
 * Accessibility elements, and space and ordering through the window server. A request pairs a
 * window ID with a pid and an element, and the answers come back in a map keyed by window ID. The
 * cases separate three outcomes: real values, invalid when the request cannot be matched or was
 * not read, and unavailable when the application does not answer. Simulated faults are set before
 * the read they are meant to affect, and the asynchronous reads run as coroutines inside
 * TestRuntime::run.
 */
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "Workspace/Capture/SystemAXWindowSnapshotState.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

namespace SystemAXWindowSnapshotStateTests {

using LiveCaptureTesting::LiveMac;
using LiveCaptureTesting::Task;
using LiveCaptureTesting::TestRuntime;
using Workspace::AXWindowSnapshotAttributes;
using Workspace::readWindowAttributeValues;
using State = Workspace::SystemAXWindowSnapshotState;

TEST(AXWindowSnapshotAttributes, KeepsOnlyValuesOfEachFieldsKind) {
    // Two entries have the right key but the wrong kind: minimized holds the text "true" and modal
    // holds the integer 1. Neither is converted to a boolean, so both fields end up empty, while
    // the real boolean and the subrole string are kept.
    AXWindowSnapshotAttributes::Values values{{"AXMinimized", CFValue("true")},
                                              {"AXFullScreen", CFValue(true)},
                                              {"AXSubrole", CFValue("AXStandardWindow")},
                                              {"AXModal", CFValue(std::int64_t{1})}};
    auto attributes = AXWindowSnapshotAttributes::fromValues(true, false, values);
    EXPECT_TRUE(attributes.hasValidElement);
    EXPECT_FALSE(attributes.isAXUnavailable);
    EXPECT_EQ(attributes.minimized, std::nullopt);
    EXPECT_EQ(attributes.fullScreen, true);
    // The role is empty for another reason: the values contain no entry for it at all.
    EXPECT_EQ(attributes.role, std::nullopt);
    EXPECT_EQ(attributes.subrole, "AXStandardWindow");
    EXPECT_EQ(attributes.modal, std::nullopt);
    // The first argument becomes hasValidElement and the second isAXUnavailable, so the
    // unavailable result means no valid element, Accessibility unavailable and no values.
    EXPECT_EQ(AXWindowSnapshotAttributes::unavailableWindowAttributes(),
              AXWindowSnapshotAttributes::fromValues(false, true, {}));
}

namespace {

using SystemAXWindowSnapshotState = LiveMac;
using Workspace::WindowAttributesRequest;

// One window's attributes, read alone.
Task<AXWindowSnapshotAttributes> attributesOf(const State& state, CGWindowID windowID, std::int32_t pid,
                                              AXUIElementRef element) {
    // The state is taken by reference and used inside a coroutine, so the caller has to keep it
    // alive until the task has finished. The tests do this by awaiting the task in the scope that
    // owns the state.
    std::vector<WindowAttributesRequest> windows{WindowAttributesRequest{windowID, pid, std::move(element)}};
    auto reading = state.windowAttributes(std::move(windows));
    auto read = co_await std::move(reading);
    // Using at() makes a missing answer throw, so a window that was dropped from the result cannot
    // pass as one with default attributes.
    co_return read.at(windowID);
}

// The suite name is the local alias of the LiveMac fixture, which provides window, pidOf and
// windowElement; the class under test is reached as State.
TEST_F(SystemAXWindowSnapshotState, ReadsTheFiveAttributesOfItsOwnWindowOnly) {
    TestRuntime::run([this]() -> Task<void> {
        State state;
        auto front = window("Front");
        auto pid = pidOf("com.example.editor");
        auto frontElement = windowElement("Front");
        auto otherElement = windowElement("Other desktop");
        auto attributes = co_await attributesOf(state, front, pid, frontElement);
        EXPECT_TRUE(attributes.hasValidElement);
        EXPECT_EQ(attributes.role, "AXWindow");
        EXPECT_EQ(attributes.subrole, "AXStandardWindow");
        EXPECT_EQ(attributes.minimized, false);
        EXPECT_EQ(attributes.fullScreen, false);
        EXPECT_EQ(attributes.modal, false);

        // Another window's element, another process's pid, no element at all.
        auto invalid = AXWindowSnapshotAttributes::invalidWindowAttributes();
        // Both mismatched requests carry a real element, so a non-null element is not enough: it
        // has to belong to the requested window and also to the requested process. Here the window
        // ID is wrong for the element, and in the next request only the pid is.
        auto ofAnotherWindow = co_await attributesOf(state, front, pid, otherElement);
        EXPECT_EQ(ofAnotherWindow, invalid);
        auto ofAnotherProcess =
            co_await attributesOf(state, front, pidOf("com.example.viewer"), frontElement);
        EXPECT_EQ(ofAnotherProcess, invalid);
    });
}

TEST_F(SystemAXWindowSnapshotState, AWindowWithoutElementIsAnsweredWithoutAWorker) {
    TestRuntime::run([this]() -> Task<void> {
        State state;
        auto attributes = co_await attributesOf(state, window("Front"), pidOf("com.example.editor"), nullptr);
        EXPECT_EQ(attributes, AXWindowSnapshotAttributes::invalidWindowAttributes());
    });
    // This runs after the read has completed, so a worker started for the null element would have
    // had its chance to appear.
    EXPECT_TRUE(WindowTools::WorkerThreadManager::shared()->resetForTesting().empty());
}

// An application that refuses the request for several attributes is asked one by one; a "cannot complete" on
// the second ends the reading with what came before.
TEST_F(SystemAXWindowSnapshotState, FallsBackToOneByOneAndStopsAtCannotComplete) {
    auto pid = pidOf("com.example.editor");
    setBehaviour(pid, [](Simulator::AccessibilityBehaviour& behaviour) {
        // Only the combined request is refused. Single attribute requests still work, which is why
        // the first read below returns all five values and does not report "cannot complete".
        behaviour.multipleAttributeRequestError = kAXErrorAttributeUnsupported;
    });
    auto element = windowElement("Front");
    auto [values, cannotComplete] = readWindowAttributeValues(element);
    EXPECT_FALSE(cannotComplete);
    EXPECT_EQ(values.size(), 5u);

    // The refusal of the combined request is still in force, so this read also goes attribute by
    // attribute. AXMinimized is answered, AXFullScreen fails and the remaining three are not kept,
    // leaving one value. The expectation depends on AXMinimized being read before AXFullScreen.
    machine->setAccessibilityAttributeError(pid, element->elementID(), "AXFullScreen",
                                            kAXErrorCannotComplete);
    auto [partial, stopped] = readWindowAttributeValues(element);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.count("AXMinimized"), 1u);
}

// A window-number read that cannot complete marks the application's Accessibility as unavailable.
TEST_F(SystemAXWindowSnapshotState, AHungApplicationIsUnavailableNotInvalid) {
    auto pid = pidOf("com.example.viewer");
    setBehaviour(pid, [](Simulator::AccessibilityBehaviour& behaviour) { behaviour.hung = true; });
    TestRuntime::run([this, pid]() -> Task<void> {
        State state;
        // The element matches both the window and the pid, so the hang is the only reason for the
        // read to fail.
        auto element = windowElement("Viewer");
        auto attributes = co_await attributesOf(state, window("Viewer"), pid, element);
        EXPECT_EQ(attributes, AXWindowSnapshotAttributes::unavailableWindowAttributes());
    });
}

// The windows of several applications in one call, each judged on its own element.
TEST_F(SystemAXWindowSnapshotState, ReadsTheWindowsOfEveryApplicationInOneCall) {
    TestRuntime::run([this]() -> Task<void> {
        State state;
        auto editor = pidOf("com.example.editor");
        auto viewer = pidOf("com.example.viewer");
        auto front = window("Front");
        auto other = window("Other desktop");
        auto viewerWindow = window("Viewer");
        // The first and third requests share one element: it is right for the front window and
        // wrong for the other one. The last has an arbitrary window ID and no element. One bad
        // request must not spoil the answers of its neighbours, even within the same application.
        std::vector<WindowAttributesRequest> windows{{front, editor, windowElement("Front")},
                                                     {viewerWindow, viewer, windowElement("Viewer")},
                                                     {other, editor, windowElement("Front")},
                                                     {CGWindowID{9999}, viewer, nullptr}};
        auto reading = state.windowAttributes(std::move(windows));
        auto read = co_await std::move(reading);
        // Failed requests get an entry too, so four requests give four answers. The CO_ variant is
        // needed because the plain assertion macros use a return statement, which a coroutine does
        // not allow.
        CO_ASSERT_EQ(read.size(), 4u);
        EXPECT_TRUE(read.at(front).hasValidElement);
        EXPECT_EQ(read.at(front).subrole, "AXStandardWindow");
        EXPECT_TRUE(read.at(viewerWindow).hasValidElement);
        EXPECT_EQ(read.at(viewerWindow).role, "AXWindow");
        EXPECT_EQ(read.at(other), AXWindowSnapshotAttributes::invalidWindowAttributes());
        EXPECT_EQ(read.at(CGWindowID{9999}), AXWindowSnapshotAttributes::invalidWindowAttributes());
    });
}

// A caller cancelled while its application's first window times out does not wait for the rest: they are not
// read, so they come back invalid, not unavailable.
TEST_F(SystemAXWindowSnapshotState, ACancelledCallerLeavesTheRestOfAnApplicationUnread) {
    auto pid = pidOf("com.example.editor");
    setBehaviour(pid, [](Simulator::AccessibilityBehaviour& behaviour) { behaviour.hung = true; });
    TestRuntime::run([this, pid]() -> Task<void> {
        auto front = window("Front");
        auto other = window("Other desktop");
        // Order matters here: both windows belong to the same hung application, and the front one
        // comes first, so it is the one being read when the cancellation arrives.
        std::vector<WindowAttributesRequest> windows{{front, pid, windowElement("Front")},
                                                     {other, pid, windowElement("Other desktop")}};
        auto reading =
            Concurrency::spawn(Concurrency::MainActor::shared(),
                               [windows]() -> Task<std::map<CGWindowID, AXWindowSnapshotAttributes>> {
                                   State state;
                                   auto read = state.windowAttributes(windows);
                                   co_return co_await std::move(read);
                               });
        // The pause lets the spawned task start and get stuck on the first window. Cancelling at
        // once could leave that window unread as well, and it would then not be reported as
        // unavailable.
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        reading.cancel();
        // A cancelled reading still delivers a map with an entry for both windows instead of
        // throwing.
        auto read = co_await reading.value();
        EXPECT_EQ(read.at(front), AXWindowSnapshotAttributes::unavailableWindowAttributes());
        EXPECT_EQ(read.at(other), AXWindowSnapshotAttributes::invalidWindowAttributes());
    });
}

TEST_F(SystemAXWindowSnapshotState, ReadsDesktopsOrderedInFlagsAndWindowStates) {
    TestRuntime::run([this]() -> Task<void> {
        State state;
        auto front = window("Front");
        auto other = window("Other desktop");
        auto both = LiveCaptureTesting::setOf<CGWindowID>(front, other);
        auto none = std::set<CGWindowID>();
        auto onlyFront = LiveCaptureTesting::setOf<CGWindowID>(front);
        auto table = co_await state.windowServerState(both);
        EXPECT_EQ(table.at(front).spaceID, spaceNamed("SPACE-A1"));
        EXPECT_EQ(table.at(other).spaceID, spaceNamed("SPACE-A2"));
        EXPECT_EQ(table.at(front).isOrderedIn, true);

        // An empty set of IDs means no windows, not all windows.
        EXPECT_TRUE((co_await state.windowStates(none)).empty());
        auto states = co_await state.windowStates(onlyFront);
        EXPECT_EQ(states.count(front), 1u);

        // This call is not awaited and returns an optional, so the assertion has to come before
        // the map is dereferenced.
        auto map = state.orderedInWindowIDsBySpace();
        CO_ASSERT_TRUE(map.has_value());
        EXPECT_EQ(map->at(spaceNamed("SPACE-A1")).count(front), 1u);
        // A window on the second space is listed under that space, so the map is not limited to
        // the space of the front window.
        EXPECT_EQ(map->at(spaceNamed("SPACE-A2")).count(other), 1u);
    });
}

} // namespace

} // namespace SystemAXWindowSnapshotStateTests
