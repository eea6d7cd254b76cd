/*
 * Runs the controller's desktop captures and its snapshot check against a simulated Mac, and
 * compares the results, the errors and what stays behind afterwards. A test makes a controller,
 * may add a ledger entry or arm a change inside the simulated window server, and then runs the
 * capture as a coroutine on the virtual clock. Display locks are checked after successes and
 * failures alike, because a lock left behind would make the next operation on that display fail as
 * already in progress.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/tests/ControllerMac.hpp"

#include <gtest/gtest.h>

namespace ControllerCaptureTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Phase = SC::DesktopMigration::Phase;
using SC::DesktopOrigin;
using SC::DesktopSnapshot;
using SC::SpaceContinuityError;

namespace {

std::vector<DesktopSnapshot> captureAll(SC::SpaceContinuityController& controller,
                                        const std::string& display) {
    // The body can hold the arguments by reference because run hands back the finished result, so
    // the coroutine is done before they go away.
    return Concurrency::TestRuntime::run([&]() -> Task<std::vector<DesktopSnapshot>> {
        co_return co_await controller.captureDesktops(display);
    });
}

// Turns the thrown error into a value that a table row can compare. Nothing means the capture
// succeeded; an exception of another type passes through and fails the test.
std::optional<SpaceContinuityError> captureAllError(SC::SpaceContinuityController& controller,
                                                    const std::string& display) {
    try {
        captureAll(controller, display);
    } catch (const SpaceContinuityError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST_F(SpaceContinuityController, ADisplaysCaptureListsItsRegularDesktopsInOrderWithTheirRecordedOrigins) {
    machine->addSpace(1, Simulator::SpaceSpec{Simulator::ordinarySpaceType, std::string("A3"), std::nullopt});
    auto controller = make();
    // A2 is a desktop moved here from a display that is gone.
    auto moved = entry("GONE-2", "A2", "DISPLAY-A", 1, Phase::committed);
    // Index 4 matches no position on DISPLAY-A, so the expectation below can be met only from the
    // ledger entry, not from where A2 is now.
    moved.origin.spaceIndex = 4;
    controller->changeMigrations([&](auto& migrations) { migrations.push_back(moved); });

    auto snapshots = captureAll(*controller, "DISPLAY-A");
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].origin, (DesktopOrigin{"DISPLAY-A", "A1", 0}));
    EXPECT_EQ(snapshots[1].origin, moved.origin);
    EXPECT_EQ(snapshots[1].space.uuid, "A2");
    // The index counts regular desktops only: the display holds A1, A-FULL, A2 and A3, and
    // skipping the full-screen one puts A3 at 2 instead of 3.
    EXPECT_EQ(snapshots[2].origin, (DesktopOrigin{"DISPLAY-A", "A3", 2}));
    // Main, Notes and Photo are on A1; the other two desktops add none, which gives the
    // windowCount of 3 in the log line.
    EXPECT_EQ(snapshots[0].windows.size(), 3u);
    auto line = linesWith({"[SpaceContinuity] display captured", "display: DISPLAY-A"}).back();
    EXPECT_NE(line.find("spaceUUIDs: [A1, A2, A3] windowCount: 3"), std::string::npos) << line;
    EXPECT_NE(valueAfter(line, "operationID:"), "nil");
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());

    // One desktop alone, found by its key wherever it is.
    auto one = run([&]() -> Task<DesktopSnapshot> { co_return co_await controller->captureDesktop("A2"); });
    // The recorded origin wins here too, while displayIdentifier names the display the desktop is
    // on now.
    EXPECT_EQ(one.origin, moved.origin);
    EXPECT_EQ(one.displayIdentifier, "DISPLAY-A");
}

TEST_F(SpaceContinuityController, CaptureFailureTable) {
    auto controller = make();
    auto a2 = spaceID("A2");
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string display;
        SpaceContinuityError error;
    };
    // The display's capture reads the desktop table once before, twice per desktop and once after.
    std::vector<Case> cases = {
        {"a display not connected", nullptr, "DISPLAY-X",
         SpaceContinuityError::displayUnavailable("DISPLAY-X")},
        {"a desktop added behind the last capture",
         [&] {
             // DISPLAY-A starts with two regular desktops, so the reads number 1 + 2 × 2 + 1 = 6
             // and the sixth is the closing one. Both desktops are captured by then, and only the
             // comparison with that last read can notice A9.
             atCall("CGSCopyManagedDisplaySpaces", 6, [&] {
                 machine->addSpace(1, Simulator::SpaceSpec{Simulator::ordinarySpaceType, "A9", {}});
             });
         },
         "DISPLAY-A", SpaceContinuityError::inconsistentSnapshot()},
        {"the current desktop switched behind the last capture",
         [&] { atCall("CGSCopyManagedDisplaySpaces", 6, [&] { machine->showSpace(a2); }); }, "DISPLAY-A",
         SpaceContinuityError::inconsistentSnapshot()},
    };
    for (const auto& c : cases) {
        // The first case has no setup, and calling an empty std::function would throw.
        if (c.before) {
            c.before();
        }
        EXPECT_EQ(captureAllError(*controller, c.display), c.error) << c.name;
        // The cases share one controller, so a lock kept by one failure would also spoil the next
        // case.
        EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty()) << c.name;
    }

    // A display another operation holds is refused at once, and stays held.
    {
        auto held = controller->lockDisplay("DISPLAY-B", false);
        EXPECT_EQ(captureAllError(*controller, "DISPLAY-B"), SpaceContinuityError::operationInProgress());
        // The refused capture must not release a lock it never took.
        EXPECT_EQ(controller->lockedDisplayIdentifiers(), std::set<std::string>{"DISPLAY-B"});
    }
    // A-FULL exists but is not a regular desktop, and NOWHERE does not exist; both get the same
    // error, carrying the key that was asked for.
    for (const char* key : {"A-FULL", "NOWHERE"}) {
        try {
            run([&]() -> Task<void> { co_await controller->captureDesktop(key); });
            ADD_FAILURE() << key;
        } catch (const SpaceContinuityError& error) {
            EXPECT_EQ(error, SpaceContinuityError::spaceUnavailable(key));
        }
    }
}

TEST_F(SpaceContinuityController, SnapshotValidationTable) {
    auto window = [](CGWindowID id, std::int32_t pid, double launch, bool shared) {
        return DesktopSnapshot::Window{{id, pid, Foundation::Date{launch}}, std::nullopt, shared};
    };
    // The key goes into both the origin and the space, and the space's id is the index plus 10, so
    // rows with different indexes never clash by id.
    auto desktop = [](std::string key, std::int64_t index, std::vector<DesktopSnapshot::Window> windows) {
        return DesktopSnapshot{DesktopOrigin{"DISPLAY-B", key, index},
                               {key, static_cast<std::uint64_t>(index + 10)},
                               "DISPLAY-B",
                               CGSizeMake(100, 100),
                               Foundation::Date{0},
                               std::move(windows)};
    };
    struct Case {
        const char* name;
        std::vector<DesktopSnapshot> desktops;
        bool valid;
    };
    auto sameOrigin = desktop("B2", 0, {});
    // Only the origin is changed: the space's key stays B2, so this row breaks the rule on origins
    // without also repeating a key.
    sameOrigin.origin.spaceUUID = "B1";
    const Case cases[] = {
        {"nothing", {}, true},
        {"two desktops",
         {desktop("B1", 0, {window(7, 300, 1, false)}), desktop("B2", 1, {window(8, 300, 1, false)})},
         true},
        {"a shared window on both",
         {desktop("B1", 0, {window(7, 300, 1, true)}), desktop("B2", 1, {window(7, 300, 1, true)})},
         true},
        {"equal origins", {desktop("B1", 0, {}), sameOrigin}, false},
        {"equal keys", {desktop("B1", 0, {}), desktop("B1", 1, {})}, false},
        {"an unshared window on both",
         {desktop("B1", 0, {window(7, 300, 1, false)}), desktop("B2", 1, {window(7, 300, 1, false)})},
         false},
        {"an unshared window also listed as shared",
         {desktop("B1", 0, {window(7, 300, 1, false)}), desktop("B2", 1, {window(7, 300, 1, true)})},
         false},
        {"one pid with two launches",
         {desktop("B1", 0, {window(7, 300, 1, false)}), desktop("B2", 1, {window(8, 300, 2, false)})},
         false},
    };
    // In the failing rows one thing clashes at a time. Equal keys have indexes 0 and 1, so their
    // origins differ; the two launches of pid 300 belong to windows 7 and 8, so no window repeats.
    // A window may appear on two desktops only when both list it as shared.
    for (const auto& c : cases) {
        std::optional<SpaceContinuityError> error;
        try {
            SC::SpaceContinuityController::validateDesktopSnapshots(c.desktops);
        } catch (const SpaceContinuityError& failure) {
            error = failure;
        }
        // Conflicts of every kind give the same error, so the row's name is what tells a failure
        // apart.
        EXPECT_EQ(error, c.valid ? std::nullopt : std::optional(SpaceContinuityError::conflictingSnapshots()))
            << c.name;
    }

    // A restore of conflicting snapshots moves nothing and leaves no lock behind.
    auto controller = make();
    auto external = windowTitled("External");
    auto b1 = captureAll(*controller, "DISPLAY-B").front();
    auto copy = b1;
    // With its own index and key the copy no longer repeats the origin or key of b1, but it still
    // lists the External window, which is unshared.
    copy.origin.spaceIndex = 7;
    copy.space.uuid = "B7";
    try {
        auto both = std::vector<DesktopSnapshot>{b1, copy};
        run([&]() -> Task<void> { co_await controller->restoreDesktops(both, "DISPLAY-A"); });
        ADD_FAILURE() << "restored";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::conflictingSnapshots());
    }
    // The check has to come before any effect: the window is still on B1 alone, and no migration
    // was entered in the ledger for a later return to act on.
    EXPECT_EQ(machine->window(external)->spaces, std::set<Simulator::SpaceID>{spaceID("B1")});
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());
    EXPECT_FALSE(controller->isRestoring());
    EXPECT_TRUE(controller->migrations().empty());
}

} // namespace ControllerCaptureTests
