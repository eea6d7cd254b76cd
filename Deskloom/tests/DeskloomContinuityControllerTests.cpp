/*
 * Feeds hand-made signals to a continuity controller on a fake system and checks its state, queues
 * and scheduled passes. A test first shapes the fake with twoDisplays() and build(), then drives
 * the controller inside run(), where sleeps let its tasks do their work. Signals reach it directly
 * through handle() or through the subject it listens to, and the fixture notes the instant of a
 * pass in passes. The time checks compare exact instants, so they depend on a clock that does not
 * move between awaits. Signals must come between start() and stop(), because a stopped controller
 * ignores them.
 */
#include "Deskloom/tests/ContinuityControllerTesting.hpp"

namespace DeskloomContinuityControllerTests {

using namespace ContinuityControllerTesting;
using namespace std::chrono_literals;
using Concurrency::ContinuousClock;
using WindowTools::DisplayConnectionMonitor;

// The two sets are passed on as given, with no check that they are disjoint, so a test can build
// any report it likes.
DisplayConnectionMonitor::Change changeOf(std::set<std::string> connected, std::set<std::string> disconnected) {
    DisplayConnectionMonitor::Change change;
    change.connectedDisplayIdentifiers = std::move(connected);
    change.disconnectedDisplayIdentifiers = std::move(disconnected);
    return change;
}

// capturedAt counts seconds from the reference date, so tests can tell captures apart by small
// numbers such as 20 and 30. All screens share one placeholder rectangle: only identifiers and
// date matter here, and an empty list gives a capture without screens.
SpaceContinuity::SpaceContinuityRecording::Frozen frozenOf(std::vector<std::string> displays, double capturedAt) {
    SpaceContinuity::SpaceContinuityRecording::Frozen frozen;
    frozen.capturedAt = Foundation::Date::fromTimeIntervalSinceReferenceDate(capturedAt);
    for (const auto& display : displays) {
        frozen.screens.push_back({display, CGRect{{0, 0}, {100, 100}}, CGRect{{0, 0}, {100, 100}}});
    }
    return frozen;
}

// Sets just the date and the display order; the other fields of the recording keep their defaults.
SpaceContinuity::SpaceContinuityRecording recordingOf(std::vector<std::string> displays, double capturedAt) {
    SpaceContinuity::SpaceContinuityRecording recording;
    recording.capturedAt = Foundation::Date::fromTimeIntervalSinceReferenceDate(capturedAt);
    recording.displayOrder = std::move(displays);
    return recording;
}

// Adds nothing to the shared host; it exists to give these tests their suite name.
class DeskloomContinuityController : public ContinuityHost {};

TEST_F(DeskloomContinuityController, SettlednessNeedsTheSameSettledDisplaysEverywhere) {
    struct Row {
        const char* name;
        // Runs after build(), so it changes what the controller reads when it is asked, not what
        // it was built with.
        std::function<void(DeskloomContinuityController&)> arrange;
        bool settled;
    };
    // The confirmed set may be larger than the screens but not smaller: {"MAIN", "SIDE", "X"}
    // still counts as settled for MAIN and SIDE, while {"MAIN"} does not. A snapshot that throws
    // gives false rather than letting the exception out.
    std::vector<Row> rows = {
        {"both displays everywhere", [](auto&) {}, true},
        {"AppKit lists no screen", [](auto& t) { t.screens.clear(); }, false},
        {"the window server shows a display AppKit does not", [](auto& t) { t.screens = {"MAIN"}; }, false},
        {"AppKit lists a display the window server does not",
         [](auto& t) { t.screens.insert("THIRD"); }, false},
        {"a screen the connection monitor has not confirmed",
         [](auto& t) { t.controller->confirmedDisplayIdentifiers = std::set<std::string>{"MAIN"}; }, false},
        {"every screen confirmed",
         [](auto& t) { t.controller->confirmedDisplayIdentifiers = std::set<std::string>{"MAIN", "SIDE", "X"}; },
         true},
        {"a display with full-screen desktops only",
         [](auto& t) { t.system->snapshot.displays[1] = displayOf("SIDE", {"F1"}, 4); }, false},
        {"the snapshot cannot be read",
         [](auto& t) { t.system->snapshotError = std::make_exception_ptr(SpaceContinuityError::unavailable()); },
         false},
    };
    for (const auto& row : rows) {
        // Fresh state for each row, in this order: the controller must be built over the new fake.
        // Otherwise the "THIRD" screen or a snapshot error from one row would decide the result of
        // the next.
        system = std::make_shared<FakeContinuitySystem>();
        twoDisplays();
        build();
        row.arrange(*this);
        EXPECT_EQ(controller->isDisplayTopologySettled(), row.settled) << row.name;
    }
}

TEST_F(DeskloomContinuityController, CapturesAndRecordingsAreTakenOnlyWhenNothingIsPending) {
    twoDisplays();
    build();
    ready = false;
    run([&]() -> Task<void> {
        controller->start();
        // A freeze while a restore holds the restorer is ignored, but still asks for a pass.
        restoring = true;
        auto requested = controller->handle(Signal::hardwareFreeze(frozenOf({"MAIN"}, 10)));
        EXPECT_TRUE(requested);
        // handle() returns the very task it keeps as debounceTask, so a non-empty result means
        // that a pass was asked for.
        EXPECT_EQ(controller->debounceTask, requested);
        EXPECT_FALSE(controller->pendingFrozen);
        restoring = false;

        // The first capture wins while it is pending: the one at 20 stays, and the one at 30
        // changes neither the date nor the recorded displays.
        controller->handle(Signal::hardwareFreeze(frozenOf({"MAIN", "SIDE"}, 20)));
        controller->handle(Signal::hardwareFreeze(frozenOf({"MAIN"}, 30)));
        // Plain ASSERT macros leave with a return statement, which a coroutine may not contain,
        // hence the CO_ form. It must stop the test here, because the next check dereferences the
        // value.
        CO_ASSERT_TRUE(controller->pendingFrozen);
        EXPECT_EQ(controller->pendingFrozen->capturedAt.timeIntervalSinceReferenceDate, 20);
        EXPECT_EQ(controller->hardwareRecordedDisplayIdentifiers, (std::set<std::string>{"MAIN", "SIDE"}));

        // A recording is taken over a pending freeze, but not over another recording.
        controller->handle(Signal::hardwareChange(recordingOf({"SIDE"}, 40)));
        // Dropped because the recording at 40 is still pending. That one had replaced the freeze's
        // displays {"MAIN", "SIDE"} with {"SIDE"} and set the recording date, and both must
        // survive this call.
        controller->handle(Signal::hardwareChange(recordingOf({"MAIN"}, 50)));
        CO_ASSERT_TRUE(controller->pendingRecording);
        EXPECT_EQ(controller->pendingRecording->displayOrder, std::vector<std::string>{"SIDE"});
        EXPECT_EQ(controller->hardwareRecordingDate->timeIntervalSinceReferenceDate, 40);
        EXPECT_EQ(controller->hardwareRecordedDisplayIdentifiers, std::set<std::string>{"SIDE"});

        // Absent values only ask for a pass.
        EXPECT_TRUE(controller->handle(Signal::hardwareChange(std::nullopt)));
        EXPECT_TRUE(controller->handle(Signal::hardwareFreeze(std::nullopt)));
        // No sleep separates the signals above, so the checks see what handle() left behind before
        // a debounce delay has passed.
        controller->stop();
        co_return;
    });
}

TEST_F(DeskloomContinuityController, ConnectionsRemovalsAndRestoreSignalsChangeTheirState) {
    twoDisplays();
    build();
    ready = false;
    // Two moved desktops of one absent display, so that removing G1 later can be shown to leave G2
    // alone.
    engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
        ledger.push_back(migrationOf("GONE", "G1", 0, "G1", "MAIN"));
        ledger.push_back(migrationOf("GONE", "G2", 1, "G2", "MAIN"));
    });
    run([&]() -> Task<void> {
        controller->start();
        // Disconnections add up across reports: the first gives {"SIDE"}, the second {"OTHER",
        // "SIDE"}. SIDE stays in that set although the second report lists it as connected again.
        controller->handle(Signal::connections(changeOf({"MAIN"}, {"SIDE"})));
        controller->handle(Signal::connections(changeOf({"MAIN", "SIDE"}, {"OTHER"})));
        EXPECT_EQ(controller->confirmedDisplayIdentifiers, (std::set<std::string>{"MAIN", "SIDE"}));
        EXPECT_EQ(controller->confirmedDisconnections, (std::set<std::string>{"OTHER", "SIDE"}));
        EXPECT_TRUE(controller->debounceTask);

        // A removed desktop leaves the ledger and asks for nothing.
        controller->debounceTask.cancel();
        controller->debounceTask = {};
        EXPECT_FALSE(controller->handle(Signal::profileDesktopRemoved("G1")));
        EXPECT_EQ(Controller::migrationDesktopUUIDs(engine->migrations()), std::vector<std::string>{"G2"});
        EXPECT_FALSE(controller->debounceTask);

        // The start of a profile restore forgets the cache and invalidates work, without asking for a pass.
        controller->snapshotsByDisplay["SIDE"] = {desktopOf("SIDE", "S1", 0)};
        controller->pendingFrozen = frozenOf({"SIDE"}, 1);
        auto generation = controller->executionGeneration;
        EXPECT_FALSE(controller->handle(Signal::of(Signal::Kind::profileRestoreBegan)));
        EXPECT_TRUE(controller->snapshotsByDisplay.empty());
        EXPECT_FALSE(controller->pendingFrozen);
        EXPECT_EQ(controller->executionGeneration, generation + 1);
        EXPECT_FALSE(controller->debounceTask);

        // Reset by hand, so that the true value below can come only from the end of the restore.
        controller->needsDisplayRefresh = false;
        EXPECT_TRUE(controller->handle(Signal::of(Signal::Kind::profileRestoreFinished)));
        EXPECT_TRUE(controller->needsDisplayRefresh);
        EXPECT_TRUE(controller->handle(Signal::of(Signal::Kind::refresh)));

        // Stopped, every signal is ignored.
        controller->stop();
        EXPECT_FALSE(controller->handle(Signal::connections(changeOf({"MAIN"}, {"THIRD"}))));
        EXPECT_FALSE(controller->confirmedDisconnections.contains("THIRD"));
        // Awaiting a refresh on a stopped controller has to return; if it waited for a pass, the
        // test would not end.
        co_await controller->refreshNow();
        co_return;
    });
}

TEST_F(DeskloomContinuityController, SleepPrunesTheQueueAndOnlyAWakeAfterItOpensTheRecoveryWindow) {
    twoDisplays();
    build();
    ready = false;
    // The ledger says that B2 has already moved, which is what saves display B's queue when the
    // Mac goes to sleep.
    engine->changeMigrations(
        [](std::vector<DesktopMigration>& ledger) { ledger.push_back(migrationOf("B", "B2", 1, "B2", "MAIN")); });
    run([&]() -> Task<void> {
        controller->start();
        // No sleep came before this wake, so there is nothing to recover from and no deadline is
        // set.
        controller->handle(Signal::of(Signal::Kind::wake));
        EXPECT_FALSE(controller->wakeRecoveryDeadline);

        // Traced through the sleep: A1 and C1 are not in the ledger, so A and C are dropped. B2
        // is, so B stays, even though B1 has not moved. The display order has to shrink along with
        // the map, from C, B, A to B alone.
        controller->pendingDisconnections = {{"A", {desktopOf("A", "A1", 0)}},
                                             {"B", {desktopOf("B", "B1", 0), desktopOf("B", "B2", 1)}},
                                             {"C", {desktopOf("C", "C1", 0)}}};
        controller->pendingDisplayOrder = {"C", "B", "A"};
        controller->pendingFrozen = frozenOf({"A"}, 1);
        controller->pendingRecording = recordingOf({"A"}, 1);
        auto generation = controller->executionGeneration;
        EXPECT_FALSE(controller->handle(Signal::of(Signal::Kind::sleep)));
        EXPECT_TRUE(controller->isSleeping);
        // Wake reconciliation is already marked at the moment of sleep, before the wake signal
        // arrives.
        EXPECT_TRUE(controller->isReconcilingWake);
        EXPECT_FALSE(controller->debounceTask);
        EXPECT_FALSE(controller->pollingTask);
        EXPECT_FALSE(controller->pendingFrozen);
        EXPECT_FALSE(controller->pendingRecording);
        EXPECT_EQ(controller->executionGeneration, generation + 1);
        // Only a display with a desktop already moved keeps its queue.
        EXPECT_EQ(controller->pendingDisplayOrder, std::vector<std::string>{"B"});
        EXPECT_EQ(controller->pendingDisconnections.size(), 1u);

        // Asleep, nothing is scheduled.
        controller->handle(Signal::of(Signal::Kind::refresh));
        // Far longer than the 50 ms debounce and the 100 ms polling step, so a task scheduled
        // despite the sleep would have had time to show up.
        co_await Concurrency::sleep(1s);
        EXPECT_FALSE(controller->pollingTask);
        EXPECT_FALSE(controller->refreshTask);

        // Read just before the signal, with no await in between, so the deadline can be compared
        // exactly: 30 seconds after the wake.
        auto wokenAt = ContinuousClock::now();
        controller->handle(Signal::of(Signal::Kind::wake));
        EXPECT_FALSE(controller->isSleeping);
        EXPECT_EQ(controller->wakeRecoveryDeadline, wokenAt + 30s);
        controller->stop();
    });
}

TEST_F(DeskloomContinuityController, ABurstOfConnectionsGivesOnePassFiftyMillisecondsAfterTheLast) {
    twoDisplays();
    build();
    run([&]() -> Task<void> {
        auto startedAt = ContinuousClock::now();
        controller->start();
        // A second start must not add a pass or a second polling loop; the count of one below
        // depends on it.
        controller->start();
        EXPECT_TRUE(controller->refreshTask);
        EXPECT_TRUE(controller->pollingTask);
        co_await Concurrency::sleep(1s);
        // One pass at once, no debounce; settled, the polling ended.
        CO_ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0], startedAt);
        EXPECT_FALSE(controller->pollingTask);
        EXPECT_FALSE(controller->needsDisplayRefresh);
        EXPECT_EQ(controller->snapshotsByDisplay["SIDE"].size(), 3u);

        // Drops the pass made at start, so the next count covers the burst alone.
        passes.clear();
        auto burstAt = ContinuousClock::now();
        // Sent through the subject rather than handle(), so the subscription made by start() is
        // tested too.
        for (int signal = 0; signal < 10; ++signal) {
            subject.send(Signal::connections(changeOf({"MAIN", "SIDE"}, {})));
            // No wait after the tenth signal, so the last one is sent 9 x 4 = 36 ms after the
            // first. Each gap is shorter than the 50 ms debounce, so every signal pushes the pass
            // back: it comes at 86 ms.
            if (signal < 9) {
                co_await Concurrency::sleep(4ms);
            }
        }
        co_await Concurrency::sleep(1s);
        CO_ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0] - burstAt, 36ms + 50ms);
        // Settled again: no task holds a deadline.
        EXPECT_FALSE(controller->pollingTask);
        EXPECT_FALSE(controller->debounceTask);
        EXPECT_FALSE(controller->refreshTask);
        controller->stop();
    });
}

TEST_F(DeskloomContinuityController, PollingRetriesEveryHundredMillisecondsWhileUnsettled) {
    twoDisplays();
    build();
    // AppKit now lacks SIDE while the fake system still shows it, which keeps the topology
    // unsettled.
    screens = {"MAIN"};
    run([&]() -> Task<void> {
        auto startedAt = ContinuousClock::now();
        controller->start();
        // Ends between two polls, after the one at 300 ms and before the one at 400 ms, so the
        // count does not hang on which of two events at the same instant runs first.
        co_await Concurrency::sleep(350ms);
        std::vector<Concurrency::Duration> at;
        for (auto pass : passes) {
            at.push_back(pass - startedAt);
        }
        EXPECT_EQ(at, (std::vector<Concurrency::Duration>{0ms, 100ms, 200ms, 300ms}));
        // Settled, the next pass ends the polling.
        screens = {"MAIN", "SIDE"};
        co_await Concurrency::sleep(1s);
        EXPECT_EQ(passes.size(), 5u);
        EXPECT_FALSE(controller->pollingTask);
        controller->stop();
    });
}

TEST_F(DeskloomContinuityController, StopMidPassEndsItAndLeavesNothingScheduled) {
    twoDisplays();
    build();
    // Makes captures slow enough that the stop at 150 ms falls inside the first pass.
    system->captureDelay = 100ms;
    run([&]() -> Task<void> {
        controller->start();
        co_await Concurrency::sleep(150ms);
        auto captures = system->desktopCaptures;
        EXPECT_GT(captures, 0);
        auto generation = controller->executionGeneration;
        controller->stop();
        EXPECT_EQ(controller->executionGeneration, generation + 1);
        EXPECT_FALSE(controller->isStarted);
        // stop() does not wait for the running pass. Its task is still held here and clears itself
        // later, once the pass notices that it is out of date.
        EXPECT_TRUE(controller->refreshTask);
        co_await Concurrency::sleep(1s);
        // The pass may not begin another desktop capture after the stop, however many displays
        // were still to come.
        EXPECT_EQ(system->desktopCaptures, captures);
        EXPECT_EQ(passes.size(), 1u);
        EXPECT_FALSE(controller->refreshTask);
        EXPECT_FALSE(controller->pollingTask);
        // A stop on a stopped controller still does its whole clean-up.
        controller->stop();
        EXPECT_EQ(controller->executionGeneration, generation + 2);
    });
}

} // namespace DeskloomContinuityControllerTests
