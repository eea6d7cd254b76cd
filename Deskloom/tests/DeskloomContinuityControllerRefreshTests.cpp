/*
 * Runs whole refresh passes over a fake system and checks the state each one leaves in the
 * controller. A pass goes through its guards, commits the connected displays, queues the desktops
 * of lost ones, migrates these, returns desktops to displays that are back and finally recaptures
 * the cache. Most tests first let settle() commit both displays, then change what the system
 * shows, fill script with the outcomes of the coming restores and refresh again. Steps are used in
 * the order the restores are asked for, and performed counts them.
 */
#include "Deskloom/tests/ContinuityControllerTesting.hpp"

#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace DeskloomContinuityControllerRefreshTests {

using namespace ContinuityControllerTesting;
using namespace std::chrono_literals;
using Concurrency::ContinuousClock;

// A refusal rather than a failure: the pass keeps the work queued for another try and does not
// count an attempt.
std::exception_ptr restoreInProgress() {
    return std::make_exception_ptr(
        Workspace::WorkspaceRestoreError(Workspace::WorkspaceRestoreError::RestoreInProgress{}));
}
// Stands for any other engine error, which does count against the display's limit of three
// attempts.
std::exception_ptr engineFailure() { return std::make_exception_ptr(SpaceContinuityError::verificationTimedOut()); }
// The list holds the migrations the restore reports as done. Left empty, the restore succeeds
// without having moved a desktop, and no success notification is posted for it.
RestoreStep succeeded(std::vector<DesktopMigration> desktops = {}) { return RestoreStep{nullptr, {desktops}}; }
RestoreStep failed(std::exception_ptr error) { return RestoreStep{std::move(error), {}}; }

class DeskloomContinuityControllerRefresh : public ContinuityHost {
public:
    DeskloomContinuityControllerRefresh() { fresh(); }
    // A new system with both displays and a started controller over it.
    void fresh() {
        // The system is replaced first because twoDisplays() fills it and build() puts the
        // controller over it; tables call this for each row so that queues, caches and counts do
        // not carry over.
        system = std::make_shared<FakeContinuitySystem>();
        twoDisplays();
        build();
        controller->isStarted = true;
    }
    // The first pass: commits both displays and caches their desktops.
    Task<void> settle() {
        // Later passes can only see a display as lost once an earlier one has committed it, so
        // tests of unplugging start here.
        co_await controller->refresh();
        EXPECT_EQ(controller->connectedDisplayIdentifiers, (std::set<std::string>{"MAIN", "SIDE"}));
        EXPECT_EQ(controller->snapshotsByDisplay["SIDE"].size(), 3u);
        // The pass just made has cleared the flag. Raising it again lets a test tell whether the
        // next pass ran to its end, which clears it, or stopped early, which leaves it set.
        controller->needsDisplayRefresh = true;
    }
    // The committed set is optional, so this is also false when no pass has committed yet.
    bool committed(const std::set<std::string>& live) const {
        return controller->connectedDisplayIdentifiers == live;
    }
};

TEST_F(DeskloomContinuityControllerRefresh, PassesStopAtEachGuardBeforeTheCommit) {
    struct Row {
        const char* name;
        std::function<void(DeskloomContinuityControllerRefresh&)> arrange;
    };
    // Each row closes one guard, and all must stop the pass at the same point, before it commits
    // or captures.
    std::vector<Row> rows = {
        {"window management not ready", [](auto& t) { t.ready = false; }},
        {"topology not settled", [](auto& t) { t.screens = {"MAIN"}; }},
        {"a profile restore running", [](auto& t) { t.restoring = true; }},
        {"a debounce pending",
         [](auto& t) {
             // The task has no work of its own; that the controller holds one is what counts as a
             // pending debounce.
             t.controller->debounceTask =
                 Concurrency::spawn(Concurrency::MainActor::shared(), []() -> Task<void> { co_return; });
         }},
        {"a display shown but not confirmed", [](auto& t) {
             // Settledness reads the confirmed set too, so this stops there as well.
             t.controller->confirmedDisplayIdentifiers = std::set<std::string>{"MAIN"};
         }}};
    for (const auto& row : rows) {
        fresh();
        // These two belong to the fixture, so values changed by an earlier row are put back before
        // arrange.
        ready = true;
        restoring = false;
        row.arrange(*this);
        run([&]() -> Task<void> { co_await controller->refresh(); });
        // Still empty, not an empty set: the next pass that gets through is treated as the first
        // one.
        EXPECT_FALSE(controller->connectedDisplayIdentifiers) << row.name;
        EXPECT_EQ(system->desktopCaptures, 0) << row.name;
    }
}

TEST_F(DeskloomContinuityControllerRefresh, TheFirstPassCommitsWithoutQueueingAndClearsAttempts) {
    // A leftover count, which the commit must clear.
    controller->attempts["SIDE"] = 2;
    controller->needsDisplayRefresh = true;
    run([&]() -> Task<void> { co_await controller->refresh(); });
    EXPECT_TRUE(committed({"MAIN", "SIDE"}));
    EXPECT_TRUE(controller->attempts.empty());
    // Without an earlier set to compare with, no display can count as lost, so the first pass
    // queues and moves nothing.
    EXPECT_TRUE(controller->pendingDisconnections.empty());
    // The generation is taken over from the snapshot. When a later snapshot carries a different
    // one, the attempts are counted anew.
    EXPECT_EQ(controller->configurationGeneration, 1u);
    EXPECT_EQ(controller->connectedDisplayOrder, (std::vector<std::string>{"MAIN", "SIDE"}));
    EXPECT_EQ(controller->snapshotsByDisplay["MAIN"].size(), 2u);
    EXPECT_FALSE(controller->needsDisplayRefresh);
    EXPECT_EQ(performed, 0);
}

TEST_F(DeskloomContinuityControllerRefresh, LostAndAddedDisplaysAreQueuedRebasedForgottenOrMarkedForReturn) {
    struct Row {
        const char* name;
        std::function<void(DeskloomContinuityControllerRefresh&)> arrange;
        std::vector<std::string> queued;
        std::set<std::string> recoveries;
        bool sideCacheKept;
    };
    // Being queued needs cached desktops. After wake it also needs a recent recording that names
    // the display; otherwise the display is rebased, meaning that its cache is dropped and nothing
    // is queued. No row expects a recovery, since SIDE stays away throughout.
    std::vector<Row> rows = {
        {"a lost display with cached desktops is queued", [](auto&) {}, {"SIDE"}, {}, true},
        {"a lost display without cached desktops queues nothing",
         [](auto& t) { t.controller->snapshotsByDisplay.erase("SIDE"); }, {}, {}, false},
        {"after wake without a recording the lost display is rebased",
         [](auto& t) { t.controller->isReconcilingWake = true; }, {}, {}, false},
        {"after wake a recent recording naming it queues it",
         [](auto& t) {
             t.controller->isReconcilingWake = true;
             t.controller->hardwareRecordingDate = Foundation::Date::now();
             t.controller->hardwareRecordedDisplayIdentifiers = {"SIDE"};
         },
         {"SIDE"}, {}, true},
        {"a display already queued is not appended again",
         [](auto& t) { t.controller->pendingDisplayOrder = {"SIDE"}; }, {"SIDE"}, {}, true},
    };
    for (const auto& row : rows) {
        fresh();
        run([&]() -> Task<void> { co_await settle(); });
        showOnly({"MAIN"});
        // Comes after settle(), whose pass would otherwise refill the cache or use up the wake
        // flag that the row prepares.
        row.arrange(*this);
        // Nothing is moved here: the migration is refused while a restore is said to run.
        script = {failed(restoreInProgress())};
        run([&]() -> Task<void> { co_await controller->refresh(); });
        EXPECT_TRUE(committed({"MAIN"})) << row.name;
        // For the display that was already queued this also checks that SIDE is listed once, not
        // twice.
        EXPECT_EQ(controller->pendingDisplayOrder, row.queued) << row.name;
        EXPECT_EQ(controller->pendingDisconnections.contains("SIDE"), !row.queued.empty()) << row.name;
        EXPECT_EQ(controller->pendingRecoveries, row.recoveries) << row.name;
        EXPECT_EQ(controller->snapshotsByDisplay.contains("SIDE"), row.sideCacheKept) << row.name;
        EXPECT_FALSE(controller->isReconcilingWake) << row.name;
        // The refused migration must not show up as an attempt.
        EXPECT_TRUE(controller->attempts.empty()) << row.name;
    }
}

TEST_F(DeskloomContinuityControllerRefresh, AReturningDisplayKeepsItsQueueOnlyWhenSomethingOfItWasMoved) {
    run([&]() -> Task<void> {
        co_await settle();
        showOnly({"MAIN"});
        script = {failed(restoreInProgress())};
        co_await controller->refresh();
        // The coroutine form is needed because a plain ASSERT leaves with a return statement,
        // which a coroutine may not contain.
        CO_ASSERT_EQ(controller->pendingDisplayOrder, std::vector<std::string>{"SIDE"});

        // Back before anything moved: the queue is forgotten and nothing is to return.
        twoDisplays();
        // The ledger has no entry from SIDE, so all its desktops are still its own and the queue
        // can simply be dropped. No restore is asked for in this pass.
        co_await controller->refresh();
        EXPECT_TRUE(controller->pendingDisconnections.empty());
        EXPECT_TRUE(controller->pendingDisplayOrder.empty());
        EXPECT_TRUE(controller->pendingRecoveries.empty());

        // Gone again; one of its desktops is in the ledger by the time it is back.
        showOnly({"MAIN"});
        script = {failed(restoreInProgress())};
        co_await controller->refresh();
        // Now S1 counts as moved, so the same return must keep the queue and mark SIDE for
        // recovery.
        engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
            ledger.push_back(migrationOf("SIDE", "S1", 0, "S1", "MAIN", 2));
        });
        twoDisplays();
        // The queued rest is migrated first; the return waits while the display still has desktops queued.
        script = {failed(restoreInProgress())};
        co_await controller->refresh();
        EXPECT_EQ(controller->pendingDisplayOrder, std::vector<std::string>{"SIDE"});
        EXPECT_EQ(controller->pendingRecoveries, std::set<std::string>{"SIDE"});
        // The three refused migrations; neither the pass that forgot the queue nor the waiting
        // return adds to the count.
        EXPECT_EQ(performed, 3);
    });
}

TEST_F(DeskloomContinuityControllerRefresh, TheWakeWindowHoldsPassesUntilTheDisplayIsBackOrItCloses) {
    run([&]() -> Task<void> {
        co_await settle();
        showOnly({"MAIN"});
        // While the window is open a missing display is taken as still waking: the pass stops
        // before the commit, so SIDE stays in the committed set.
        controller->wakeRecoveryDeadline = ContinuousClock::now() + 30s;
        co_await controller->refresh();
        EXPECT_TRUE(committed({"MAIN", "SIDE"}));
        EXPECT_TRUE(controller->wakeRecoveryDeadline);

        // Back within the window: nothing was lost.
        twoDisplays();
        co_await controller->refresh();
        // With all displays present the window has served its purpose and is closed early.
        EXPECT_FALSE(controller->wakeRecoveryDeadline);
        EXPECT_TRUE(controller->pendingDisconnections.empty());

        // Still missing when the window has closed: the pass goes on.
        showOnly({"MAIN"});
        controller->wakeRecoveryDeadline = ContinuousClock::now() + 30s;
        // One second longer than the window, so the deadline has passed when the next refresh
        // looks at it.
        co_await Concurrency::sleep(31s);
        script = {failed(restoreInProgress())};
        co_await controller->refresh();
        EXPECT_FALSE(controller->wakeRecoveryDeadline);
        EXPECT_TRUE(committed({"MAIN"}));
    });
}

TEST_F(DeskloomContinuityControllerRefresh, MigrationAndReturnOutcomesLeaveTheirState) {
    struct Row {
        const char* name;
        std::vector<RestoreStep> steps;
        int attempts;
        bool queued;
        bool needsDisplayRefresh;
    };
    // Refusals, in either error type, and cancellation leave the count at 0; another failure
    // raises it to 1. In all of these the queue stays and the flag asks for another pass, while
    // success clears both.
    std::vector<Row> rows = {
        {"migration succeeds", {succeeded({migrationOf("SIDE", "S1", 0, "S1", "MAIN")})}, 0, false, false},
        {"migration refused while a restore runs", {failed(restoreInProgress())}, 0, true, true},
        {"migration refused by the companion's restore",
         {failed(std::make_exception_ptr(VantrelIPC::VantrelIPCError::restoreInProgress()))}, 0, true, true},
        {"migration cancelled", {failed(std::make_exception_ptr(Concurrency::CancellationError()))}, 0, true, true},
        {"migration fails otherwise", {failed(engineFailure())}, 1, true, true},
    };
    for (const auto& row : rows) {
        fresh();
        run([&]() -> Task<void> { co_await settle(); });
        showOnly({"MAIN"});
        script.assign(row.steps.begin(), row.steps.end());
        performed = 0;
        run([&]() -> Task<void> { co_await controller->refresh(); });
        EXPECT_EQ(performed, 1) << row.name;
        // Indexing gives 0 when there is no count, so "never counted" and "cleared" look the same
        // here.
        EXPECT_EQ(controller->attempts["SIDE"], row.attempts) << row.name;
        EXPECT_EQ(controller->pendingDisconnections.contains("SIDE"), row.queued) << row.name;
        EXPECT_EQ(controller->needsDisplayRefresh, row.needsDisplayRefresh) << row.name;
        // Only a successful migration drops the lost display's cache.
        EXPECT_EQ(controller->snapshotsByDisplay.contains("SIDE"), row.queued) << row.name;
    }
}

TEST_F(DeskloomContinuityControllerRefresh, ReturnsGoInIdentifierOrderSkipWhatCannotReturnAndCountFailures) {
    // B is entered before A, so A being tried first shows that returns follow the identifiers and
    // not the ledger.
    engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
        ledger.push_back(migrationOf("B-BACK", "B1", 0, "B1", "MAIN"));
        ledger.push_back(migrationOf("A-BACK", "A1", 0, "A1", "MAIN"));
        ledger.push_back(migrationOf("C-BACK", "C1", 0, "C1", "MAIN"));
        ledger.push_back(migrationOf("D-BACK", "D1", 0, "D1", "MAIN"));
    });
    PostedSuccesses posted;
    for (std::string display : {"A-BACK", "B-BACK", "C-BACK", "D-BACK"}) {
        // Each display shows one desktop of its own, such as A-BACK-9, while the one recorded in
        // the ledger is still on MAIN.
        system->snapshot.displays.push_back(displayOf(display, {display + "-9"}));
        screens.insert(display);
    }
    // With the committed set and the generation already matching the system, the pass sees no
    // change. A new commit would clear the attempts that are set below.
    controller->connectedDisplayIdentifiers = screens;
    controller->configurationGeneration = 1;
    // C still has a desktop queued under another display; D is at its limit.
    controller->pendingDisconnections["SIDE"] = {desktopOf("C-BACK", "C1", 0)};
    controller->attempts = {{"A-BACK", 1}, {"D-BACK", 3}};
    run([&]() -> Task<void> {
        // A refused return ends the pass, nothing counted.
        script = {failed(restoreInProgress())};
        co_await controller->refresh();
        // A's refusal stops the pass, so B, which is next in order, is not asked.
        EXPECT_EQ(performed, 1);
        EXPECT_EQ(controller->attempts["A-BACK"], 1);

        // A fails and is counted, B returns nothing (no notification), C and D are skipped.
        script = {failed(engineFailure()), succeeded()};
        co_await controller->refresh();
    });
    EXPECT_EQ(performed, 3);
    EXPECT_EQ(controller->attempts["A-BACK"], 2);
    EXPECT_FALSE(controller->attempts.contains("B-BACK"));
    // B has left the set because its return succeeded, even without moving a desktop. A waits for
    // another try, while C and D stay marked although they were skipped.
    EXPECT_EQ(controller->pendingRecoveries, (std::set<std::string>{"A-BACK", "C-BACK", "D-BACK"}));
    EXPECT_TRUE(posted.infos.empty());
}

TEST_F(DeskloomContinuityControllerRefresh, ADisplayWhoseDesktopsCannotBeCapturedKeepsItsCache) {
    run([&]() -> Task<void> {
        co_await settle();
        // A copy, so it still holds the old cache after the pass.
        auto kept = controller->snapshotsByDisplay["SIDE"];
        system->failingCaptures = {"SIDE"};
        // The third desktop proves that MAIN is recaptured in the same pass in which SIDE's
        // capture fails.
        system->snapshot.displays[0] = displayOf("MAIN", {"M1", "M2", "M3"});
        co_await controller->refresh();
        EXPECT_EQ(controller->snapshotsByDisplay["SIDE"], kept);
        EXPECT_EQ(controller->snapshotsByDisplay["MAIN"].size(), 3u);
        // A failed capture does not ask for another pass; the older cache is accepted.
        EXPECT_FALSE(controller->needsDisplayRefresh);
    });
}

TEST_F(DeskloomContinuityControllerRefresh, ANewCaptureDuringTheRecaptureStopsWithoutStoring) {
    // Applies to each desktop captured, which the timing below relies on.
    system->captureDelay = 10ms;
    run([&]() -> Task<void> {
        co_await settle();
        auto kept = controller->snapshotsByDisplay["SIDE"];
        // One desktop fewer than is cached, so storing this capture would be visible in the
        // comparison.
        system->snapshot.displays[1] = displayOf("SIDE", {"S1", "S2"});
        // Started as a task of its own so that the test can act while the pass is suspended in a
        // capture. It is awaited below, before the values its closure refers to go out of scope.
        auto pass = Concurrency::spawn(Concurrency::MainActor::shared(), [&] { return controller->refresh(); });
        // MAIN's two desktops take 20 ms; the recording arrives while SIDE is captured.
        co_await Concurrency::sleep(25ms);
        // An empty recording will do, because its presence is what stops the pass.
        controller->pendingRecording = SpaceContinuity::SpaceContinuityRecording{};
        co_await pass.value();
        EXPECT_EQ(controller->snapshotsByDisplay["SIDE"], kept);
        // The flag stays up, so the interrupted recapture is made up for by a later pass.
        EXPECT_TRUE(controller->needsDisplayRefresh);
    });
}

// While one display's migration keeps failing, a display that comes back still gets its desktops returned in the
// same pass, and the cache is rebuilt; at its limit the failing display sits out and the polling ends.
TEST_F(DeskloomContinuityControllerRefresh, AFailingMigrationDoesNotHoldUpReturnsOrTheCache) {
    engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
        ledger.push_back(migrationOf("BACK", "Z1", 0, "Z1", "MAIN", 2));
        ledger.push_back(migrationOf("BACK", "Z2", 1, "Z2", "MAIN", 3));
    });
    run([&]() -> Task<void> {
        co_await settle();
        // SIDE is unplugged as BACK is plugged in again.
        system->snapshot.displays = {displayOf("MAIN", {"M1", "M2", "Z1", "Z2"}), displayOf("BACK", {"Z0"})};
        screens = {"MAIN", "BACK"};
        // Migrations go before returns, so SIDE takes the failure and BACK the success.
        script = {failed(engineFailure()), succeeded({migrationOf("BACK", "Z1", 0, "Z1", "MAIN", 2)})};
        co_await controller->refresh();
        EXPECT_EQ(performed, 2);
        EXPECT_EQ(controller->attempts["SIDE"], 1);
        EXPECT_TRUE(controller->pendingRecoveries.empty());
        EXPECT_EQ(controller->snapshotsByDisplay["BACK"].size(), 1u);
        // The recapture follows the snapshot, which the scripted return does not change: Z1 and Z2
        // still count on MAIN, making four.
        EXPECT_EQ(controller->snapshotsByDisplay["MAIN"].size(), 4u);
        // Below the limit, the polling goes on trying.
        EXPECT_TRUE(controller->needsDisplayRefresh);

        // The return is done: BACK shows its desktops again and the ledger is empty.
        engine->changeMigrations([](std::vector<DesktopMigration>& ledger) { ledger.clear(); });
        system->snapshot.displays = {displayOf("MAIN", {"M1", "M2"}), displayOf("BACK", {"Z0", "Z1", "Z2"})};
        // One failure for each of the two passes below, taking SIDE's count from 1 to the limit of
        // 3.
        script = {failed(engineFailure()), failed(engineFailure())};
        co_await controller->refresh();
        co_await controller->refresh();
        EXPECT_EQ(controller->attempts["SIDE"], 3);
        EXPECT_FALSE(controller->needsDisplayRefresh);
        EXPECT_EQ(performed, 4);

        // At the limit it is not tried again; the queue stays until the displays change.
        controller->needsDisplayRefresh = true;
        co_await controller->refresh();
        EXPECT_EQ(performed, 4);
        EXPECT_TRUE(controller->pendingDisconnections.contains("SIDE"));
        EXPECT_FALSE(controller->needsDisplayRefresh);
        // A changed generation counts as a change of displays even though the set is the same. The
        // old count of 3 is dropped, SIDE is tried once more, and its failure leaves the count at
        // 1 instead of 4.
        system->snapshot.configurationGeneration = 2;
        script = {failed(engineFailure())};
        co_await controller->refresh();
        EXPECT_EQ(performed, 5);
        EXPECT_EQ(controller->attempts["SIDE"], 1);
    });
}

} // namespace DeskloomContinuityControllerRefreshTests
