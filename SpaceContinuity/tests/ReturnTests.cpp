#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/tests/ControllerMac.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ReturnTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Phase = SC::DesktopMigration::Phase;
using SC::DesktopMigration;
using SC::DesktopOrigin;
using SC::DesktopRestoreResult;
using SC::DesktopSnapshot;
using SC::SpaceContinuityError;
using SC::SpaceContinuitySpaceReference;

// MARK: - Returning

namespace {

struct Moved {
    std::string key;
    Simulator::WindowID window = 0;
};

// Desktops of DISPLAY-B (by key and index) that sit on the built-in display as "M0", "M1", …, each with a
// window of its own, recorded as committed moves. DISPLAY-B itself has B1 and a desktop without a UUID.
std::vector<Moved> moveAway(Simulator::Machine& machine, SC::SpaceContinuityController& controller,
                            const std::vector<std::pair<std::string, std::int64_t>>& origins) {
    std::vector<Moved> moved;
    auto viewer = *machine.processForBundleIdentifier("com.example.viewer");
    for (std::size_t i = 0; i < origins.size(); ++i) {
        auto key = "M" + std::to_string(i);
        // The key doubles as the desktop's UUID, which is what lets the ledger entry and spaceID()
        // find it again.
        auto space =
            machine.addSpace(1, Simulator::SpaceSpec{Simulator::ordinarySpaceType, key, std::nullopt});
        auto window = machine.createWindow(
            viewer, Simulator::WindowSpec::titled("Moved " + key, CGRectMake(100 + 50.0 * i, 100, 400, 300)));
        machine.setWindowSpaces(window, {space});
        moved.push_back({key, window});
        controller.changeMigrations([&](auto& migrations) {
            migrations.push_back(
                DesktopMigration{Foundation::UUID(),
                                 DesktopOrigin{"DISPLAY-B", origins[i].first, origins[i].second},
                                 key,
                                 "DISPLAY-A",
                                 static_cast<std::int64_t>(2 + i),
                                 Phase::committed,
                                 {}});
        });
    }
    return moved;
}

} // namespace

TEST_F(SpaceContinuityController, AReturnWithNothingRecordedForTheDisplayBringsNothing) {
    auto controller = make();
    auto before = regularKeys(*machine, 2);
    auto result = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    // A display without records is no error: the result is empty, its desktops keep their order,
    // and the lock is gone afterwards.
    EXPECT_TRUE(result.desktops.empty());
    EXPECT_EQ(regularKeys(*machine, 2), before);
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());
}

TEST_F(SpaceContinuityController, AReturnReusesSurvivingDesktopsCreatesMissingOnesAndKeepsWhatIsThere) {
    auto controller = make();
    auto external = windowTitled("External");
    // One origin of each kind: B1 still exists at index 0, index 1 is held by a desktop that is
    // already there, and index 2 has to be created.
    auto moved = moveAway(*machine, *controller, {{"B1", 0}, {"GONE-1", 1}, {"GONE-2", 2}});
    // Read before the return, to show later that the desktop at index 1 is the same one and was
    // not replaced.
    auto second = regularKeys(*machine, 2)[1];
    // The log may already hold such lines, so the test counts them first and looks for exactly one
    // more.
    auto verified = linesWith({"[SpaceContinuity] return verified"}).size();

    auto result = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    auto keys = regularKeys(*machine, 2);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], "B1");
    EXPECT_EQ(keys[1], second);
    ASSERT_EQ(result.desktops.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.desktops[i].desktopUUID, keys[i]);
        EXPECT_EQ(result.desktops[i].phase, Phase::returning);
        EXPECT_EQ(machine->window(moved[i].window)->spaces, std::set<Simulator::SpaceID>{spaceID(keys[i])});
    }
    // The window that lived on B1 stays there; the stand-in desktops are gone; nothing is left to return.
    EXPECT_EQ(machine->window(external)->spaces, std::set<Simulator::SpaceID>{spaceID("B1")});
    EXPECT_EQ(regularKeys(*machine, 1), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_TRUE(onDisk().empty());
    EXPECT_TRUE(controller->pendingTransfers().empty());
    EXPECT_TRUE(controller->pendingReturnOrder().empty());
    auto lines = linesWith({"[SpaceContinuity] return verified"});
    ASSERT_EQ(lines.size(), verified + 1);
    EXPECT_NE(lines.back().find("originDisplay: DISPLAY-B returnedUUIDs: " + SC::LogItems::list(keys)),
              std::string::npos)
        << lines.back();
}

// Only a damaged ledger holds such indexes: they must neither make the return create desktops without end nor
// overflow.
TEST_F(SpaceContinuityController, AnIndexBeyondWhatTheDisplayCanHoldCountsAsUndetermined) {
    auto controller = make();
    // Only index 0 is a place the display can have. The largest 64-bit value would overflow if
    // anything were added to it, and 1'000'000 would otherwise ask for that many desktops.
    auto moved = moveAway(
        *machine, *controller,
        {{"GONE-0", 0}, {"GONE-1", std::numeric_limits<std::int64_t>::max()}, {"GONE-2", 1'000'000}});
    auto result = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    auto keys = regularKeys(*machine, 2);
    // Two were there, one was made: the candidates take the places of their order.
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_EQ(result.desktops.size(), 3u);
    EXPECT_EQ(machine->window(moved[0].window)->spaces, std::set<Simulator::SpaceID>{spaceID(keys[0])});
    // The huge indexes still decide the order among themselves: 1'000'000 sorts before the
    // maximum. GONE-2 thus takes place 1 and GONE-1 place 2, although they were recorded the other
    // way round.
    EXPECT_EQ(machine->window(moved[2].window)->spaces, std::set<Simulator::SpaceID>{spaceID(keys[1])});
    EXPECT_EQ(machine->window(moved[1].window)->spaces, std::set<Simulator::SpaceID>{spaceID(keys[2])});
    EXPECT_TRUE(onDisk().empty());
}

// An entry for which nothing is left to take back (a planned one after a restart, one whose desktop is gone)
// must not keep the display's other desktops away: it is dropped and the rest returns. A planned entry of a
// restore running now is left alone.
TEST_F(SpaceContinuityController, EntriesWithNothingToTakeBackAreDroppedAndTheRestReturns) {
    auto controller = make();
    auto moved = moveAway(*machine, *controller, {{"GONE-0", 0}});
    // Has no desktop yet, and its target DISPLAY-A is not being restored, so nothing will ever
    // complete it.
    auto planned = DesktopMigration{
        Foundation::UUID(), DesktopOrigin{"DISPLAY-B", "GONE-1", 1}, "", "DISPLAY-A", 3, Phase::planned, {}};
    // Names a desktop that does not exist on the machine, although its phase says the move was
    // completed.
    auto vanished = DesktopMigration{Foundation::UUID(),
                                     DesktopOrigin{"DISPLAY-B", "GONE-2", 2},
                                     "VANISHED",
                                     "DISPLAY-A",
                                     4,
                                     Phase::committed,
                                     {}};
    // Differs from the planned entry above mainly in its target: DISPLAY-C is locked below, which
    // marks the entry as belonging to work still under way.
    auto inFlight = DesktopMigration{
        Foundation::UUID(), DesktopOrigin{"DISPLAY-B", "GONE-3", 3}, "", "DISPLAY-C", 0, Phase::planned, {}};
    // The position matters for the log check: planned stands before the movable entry and vanished
    // after it, and the two dropped lines are expected in that order.
    controller->changeMigrations([&](auto& migrations) {
        migrations.insert(migrations.begin(), planned);
        migrations.push_back(vanished);
        migrations.push_back(inFlight);
    });
    auto dropped = linesWith({"[SpaceContinuity] migration without a desktop dropped from return"}).size();

    // Must be taken before the return starts and kept in a variable while it runs; without the
    // lock the entry for DISPLAY-C would look as abandoned as the planned one.
    auto held = controller->lockDisplay("DISPLAY-C", true);
    auto result = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    ASSERT_EQ(result.desktops.size(), 1u);
    EXPECT_EQ(machine->window(moved[0].window)->spaces,
              std::set<Simulator::SpaceID>{spaceID(result.desktops[0].desktopUUID)});
    // Comparing the whole ledger shows three things at once: the returned entry is gone, both dead
    // ones are gone, and the one in flight is unchanged.
    EXPECT_EQ(onDisk(), std::vector<DesktopMigration>{inFlight});
    auto lines = linesWith({"[SpaceContinuity] migration without a desktop dropped from return"});
    ASSERT_EQ(lines.size(), dropped + 2);
    EXPECT_EQ(valueAfter(lines[dropped], "migrationID:"), planned.id.uuidString());
    EXPECT_EQ(valueAfter(lines[dropped + 1], "migrationID:"), vanished.id.uuidString());
    EXPECT_TRUE(atLevel(lines.back(), "WARNING"));
}

TEST_F(SpaceContinuityController, ConflictingDestinationsFailBeforeAnyWindowMoves) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> origins;
        // An entry of another display whose desktop is one of DISPLAY-B's.
        bool foreignEntry;
    };
    const Case cases[] = {
        {"two candidates of one index", {{"GONE-0", 1}, {"GONE-1", 1}}, false},
        {"a candidate whose index is another's surviving desktop", {{"B1", 0}, {"GONE-1", 0}}, false},
        {"a destination holding another display's desktop", {{"GONE-0", 1}}, true},
    };
    for (const auto& c : cases) {
        url = ledgerURL("conflicts");
        store = std::make_shared<SC::DesktopMigrationStore>(url);
        auto controller = make();
        auto moved = moveAway(*machine, *controller, c.origins);
        if (c.foreignEntry) {
            // The entry has to name a desktop that is really on DISPLAY-B, so its key is read from
            // the machine at this point.
            controller->changeMigrations([&](auto& migrations) {
                migrations.push_back(DesktopMigration{Foundation::UUID(),
                                                      DesktopOrigin{"DISPLAY-X", "X1", 0},
                                                      regularKeys(*machine, 2)[1],
                                                      "DISPLAY-B",
                                                      1,
                                                      Phase::committed,
                                                      {}});
            });
        }
        // Taken after all entries are in place. Equality afterwards shows that the refusal came
        // before a phase was changed to returning.
        auto ledger = onDisk();
        try {
            run([&]() -> Task<void> { co_await controller->returnDesktops("DISPLAY-B"); });
            ADD_FAILURE() << c.name;
        } catch (const SpaceContinuityError& error) {
            EXPECT_EQ(error, SpaceContinuityError::conflictingSnapshots()) << c.name;
        }
        EXPECT_EQ(onDisk(), ledger) << c.name;
        for (const auto& entry : moved) {
            EXPECT_EQ(machine->window(entry.window)->spaces, std::set<Simulator::SpaceID>{spaceID(entry.key)})
                << c.name;
        }
        EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty()) << c.name;
        // Undo the stand-ins for the next case.
        for (const auto& entry : moved) {
            // moveAway() counts from M0 in each case, so a desktop left behind would share its key
            // with a new one and spaceID() could not tell them apart.
            machine->closeWindow(entry.window);
            machine->removeSpace(spaceID(entry.key));
        }
    }
}

// A return that fails once it has ordered its desktops keeps that order, and the next one takes up what it
// left.
TEST_F(SpaceContinuityController, AFailedReturnKeepsItsOrderAndTheNextTakesItUp) {
    auto controller = make();
    auto moved = moveAway(*machine, *controller, {{"GONE-0", 0}, {"GONE-1", 1}});
    // Makes the second window go back once after it is moved, so the first return cannot verify
    // it. As it happens a single time, the next return can succeed without further changes to the
    // machine.
    machine->setWindowReturnsAfterMove(moved[1].window, 1, Concurrency::Duration::zero());
    try {
        run([&]() -> Task<void> { co_await controller->returnDesktops("DISPLAY-B"); });
        ADD_FAILURE() << "returned";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::verificationTimedOut());
    }
    // at() throws if no order was kept for the display, which fails the test before the entries
    // are read.
    auto order = controller->pendingReturnOrder().at("DISPLAY-B");
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].spaceUUID, "GONE-0");
    EXPECT_EQ(order[1].spaceUUID, "GONE-1");
    // The phase stays at returning after the failure. That is how the next call can tell an
    // unfinished return from a desktop that was merely moved.
    for (const auto& entry : onDisk()) {
        EXPECT_EQ(entry.phase, Phase::returning);
    }

    // Nothing is set up again: the second call has only the ledger, the kept order and the machine
    // as the first one left them.
    auto result = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    ASSERT_EQ(result.desktops.size(), 2u);
    EXPECT_EQ(result.desktops[0].origin.spaceUUID, "GONE-0");
    EXPECT_EQ(result.desktops[1].origin.spaceUUID, "GONE-1");
    EXPECT_TRUE(onDisk().empty());
    // The kept order is needed only until a return succeeds; left in place, it would steer a
    // later, unrelated return.
    EXPECT_TRUE(controller->pendingReturnOrder().empty());
}

// MARK: - Return snapshot

TEST_F(SpaceContinuityController, ReturnSnapshotTable) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    auto external = windowTitled("External");
    auto a1 = SpaceContinuitySpaceReference{"A1", spaceID("A1")};
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    // A bystander on B1. It must not appear when a transfer window is fetched from B1, which shows
    // that the rest of that desktop is not taken along.
    auto other = machine->createWindow(
        pidOf("com.example.viewer"), Simulator::WindowSpec::titled("Other", CGRectMake(1600, 400, 300, 200)));
    machine->setWindowSpaces(other, {spaceID("B1")});
    // Photo becomes the only window of A2, which is why most cases expect it and little else.
    machine->setWindowSpaces(photo, {a2.id64});
    // The identity is read when the table is built, while Notes is still open. The case that
    // closes it later can therefore still refer to it.
    auto window = [&](Simulator::WindowID id, bool shared = false) {
        return DesktopSnapshot::Window{identity(id), std::nullopt, shared};
    };
    // An expected error leaves space and windows unset. An empty window list without an error
    // stands for the combined list filled in by the loop.
    struct Case {
        const char* name;
        std::string desktopUUID;
        std::optional<Transfer> transfer;
        std::function<void()> before;
        std::optional<std::string> space;
        std::vector<Simulator::WindowID> windows;
        std::optional<SpaceContinuityError> error;
    };
    // The cases share one machine and depend on their order. Notes is closed by the fifth and
    // stays closed. Main is sent to A-FULL by the sixth, where being shared excuses it; the
    // seventh leaves it there and gets windowMembershipChanged because it is not shared; the last
    // puts it back on A1.
    const Case cases[] = {
        {"the entry's desktop with all its windows",
         "A2",
         std::nullopt,
         nullptr,
         "A2",
         {photo},
         std::nullopt},
        {"no desktop left",
         "GONE",
         std::nullopt,
         nullptr,
         std::nullopt,
         {},
         SpaceContinuityError::spaceUnavailable("GONE")},
        {"the source when the entry's desktop is gone",
         "GONE",
         Transfer{{a2}, {"GONE", 1}, false, {}},
         nullptr,
         "A2",
         {photo},
         std::nullopt},
        {"a transfer window found elsewhere comes alone",
         "A2",
         Transfer{{}, a2, false, {window(external)}},
         nullptr,
         "A2",
         {photo, external},
         std::nullopt},
        {"a closed transfer window is passed over",
         "A2",
         Transfer{{}, a2, false, {window(notes)}},
         [&] { machine->closeWindow(notes); },
         "A2",
         {photo},
         std::nullopt},
        {"a shared transfer window is never refused",
         "A2",
         Transfer{{}, a2, false, {window(main, true)}},
         [&] { machine->setWindowSpaces(main, {spaceID("A-FULL")}); },
         "A2",
         {photo},
         std::nullopt},
        {"a transfer window on no desktop it can account for",
         "A2",
         Transfer{{}, a2, false, {window(main)}},
         nullptr,
         std::nullopt,
         {},
         SpaceContinuityError::windowMembershipChanged(main)},
        {"windows by number from every desktop captured",
         "A2",
         Transfer{{a1}, a2, false, {window(external), window(photo)}},
         [&] { machine->setWindowSpaces(main, {a1.id64}); },
         "A2",
         {},
         std::nullopt},
    };
    auto controller = make();
    for (const auto& c : cases) {
        if (c.before) {
            c.before();
        }
        auto migration = DesktopMigration{Foundation::UUID(),
                                          DesktopOrigin{"DISPLAY-GONE", "O1", 3},
                                          c.desktopUUID,
                                          "DISPLAY-A",
                                          1,
                                          Phase::committed,
                                          {}};
        // All cases use the same origin, so a transfer left from the previous case would otherwise
        // be picked up by this one.
        controller->removePendingTransfer(migration.origin);
        if (c.transfer) {
            controller->setPendingTransfer(migration.origin, *c.transfer);
        }
        std::optional<DesktopSnapshot> snapshot;
        std::optional<SpaceContinuityError> error;
        try {
            snapshot = run(
                [&]() -> Task<DesktopSnapshot> { co_return co_await controller->returnSnapshot(migration); });
        } catch (const SpaceContinuityError& failure) {
            error = failure;
        }
        // Compares two optionals, so an unexpected error and a missing one both fail here. The
        // checks after it need a snapshot and are skipped for refused cases.
        EXPECT_EQ(error, c.error) << c.name;
        if (!snapshot) {
            continue;
        }
        EXPECT_EQ(snapshot->origin, migration.origin) << c.name;
        // The snapshot names the desktop that was found, which can differ from the one in the
        // entry: for GONE with the source A2 it is A2.
        EXPECT_EQ(snapshot->space.uuid, c.space) << c.name;
        std::vector<Simulator::WindowID> windows;
        for (const auto& taken : snapshot->windows) {
            windows.push_back(taken.identity.windowID);
        }
        auto expected = c.windows;
        if (expected.empty()) {
            // Everything of A1 and A2, and the one transfer window of B1, by number.
            expected = {main, photo, external};
        }
        // Only the expected list is sorted. The snapshot's own order is left as it is, so the
        // comparison also requires its windows to come in ascending number.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(windows, expected) << c.name;
    }
}

// MARK: - Rehoming

// Rehomed desktops are moved like a restored one and then count as at home: nothing is left for a return.
TEST_F(SpaceContinuityController, ARehomeMovesTheDesktopsAndLeavesNothingToReturn) {
    auto controller = make();
    auto external = windowTitled("External");
    std::vector<DesktopSnapshot> snapshots;
    // The captured snapshots are the only input of the rehome, so they have to be taken while the
    // desktops are still on DISPLAY-B.
    run([&]() -> Task<void> { snapshots = co_await controller->captureDesktops("DISPLAY-B"); });
    ASSERT_EQ(snapshots.size(), 2u);

    auto result = run([&]() -> Task<DesktopRestoreResult> {
        co_return co_await controller->rehomeDesktops(snapshots, "DISPLAY-A");
    });
    ASSERT_EQ(result.desktops.size(), 2u);
    auto keys = regularKeys(*machine, 1);
    ASSERT_EQ(keys.size(), 4u);
    // The built-in display had two desktops, so the new ones sit at 2 and 3 in the order of the
    // snapshots. The result reports them as committed with their old origin, although no such
    // entry stays in the ledger.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result.desktops[i].phase, Phase::committed);
        EXPECT_EQ(result.desktops[i].origin, snapshots[i].origin);
        EXPECT_EQ(result.desktops[i].desktopUUID, keys[2 + i]);
    }
    // External came from B1, the first snapshot, so it must now be on the first added desktop and
    // on no other.
    EXPECT_EQ(machine->window(external)->spaces, std::set<Simulator::SpaceID>{spaceID(keys[2])});
    EXPECT_TRUE(onDisk().empty());
    EXPECT_TRUE(controller->migrations().empty());
    EXPECT_TRUE(controller->pendingTransfers().empty());
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());
    EXPECT_TRUE(controller->restoringDisplayIdentifiers().empty());
    // Asking for a return is the real proof that the desktops count as at home: with no entry left
    // for DISPLAY-B there is nothing to bring back.
    auto returned = run(
        [&]() -> Task<DesktopRestoreResult> { co_return co_await controller->returnDesktops("DISPLAY-B"); });
    EXPECT_TRUE(returned.desktops.empty());
}

} // namespace ReturnTests
