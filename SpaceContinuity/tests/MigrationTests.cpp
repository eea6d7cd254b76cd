/*
 * Runs desktop restores against a simulated Mac and checks the ledger on disk, the windows and the
 * desktops afterwards. A test captures the desktops of DISPLAY-B, may plant ledger entries through
 * changeMigrations, and then calls restoreDesktops with the snapshots. The capture has to come
 * first, because planted entries are tied to a snapshot by its origin. An entry goes from planned
 * to allocated to committed, and a restore that throws leaves its entries in the phase they had
 * reached.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/tests/ControllerMac.hpp"

#include <gtest/gtest.h>

namespace MigrationTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Phase = SC::DesktopMigration::Phase;
using SC::DesktopMigration;
using SC::DesktopOrigin;
using SC::DesktopRestoreResult;
using SC::DesktopSnapshot;
using SC::SpaceContinuityError;

// Every choice is on disk before anything acts on it: the planned entry before its desktop is made, the
// allocated entries before any window moves, the committed ones once the display is verified.
TEST_F(SpaceContinuityController, ARestoreWritesEachStepToTheLedgerOnDiskBeforeItActs) {
    auto controller = make();
    // The window has to exist before the capture, since the first snapshot is expected to contain
    // it.
    auto external = windowTitled("External");
    std::vector<DesktopSnapshot> snapshots;
    run([&]() -> Task<void> { snapshots = co_await controller->captureDesktops("DISPLAY-B"); });
    ASSERT_EQ(snapshots.size(), 2u);
    // Kept from before the restore, because the final bounds are checked against these fractions
    // of the visible area.
    auto normalized = *snapshots[0].windows.at(0).normalizedFrame;

    // Each hook appends what is on disk at the moment of its call, so the checks for a size of one
    // below prove that the hook ran, and ran once.
    std::vector<std::vector<DesktopMigration>> atFirstCreation, atSecondCreation, atFirstMove, atFirstRemoval;
    atCall("SLSBridgedSpaceCreateOperation", 1, [&] { atFirstCreation.push_back(onDisk()); });
    // By the second creation the first entry must already be allocated, while the second is only
    // planned.
    atCall("SLSBridgedSpaceCreateOperation", 2, [&] { atSecondCreation.push_back(onDisk()); });
    atCall("SLSBridgedMoveWindowsToManagedSpaceOperation.alloc", 1, [&] { atFirstMove.push_back(onDisk()); });
    atCall("SLSBridgedSpaceDestroyOperation", 1, [&] { atFirstRemoval.push_back(onDisk()); });
    auto result = run([&]() -> Task<DesktopRestoreResult> {
        co_return co_await controller->restoreDesktops(snapshots, "DISPLAY-A");
    });

    ASSERT_EQ(atFirstCreation.size(), 1u);
    // Entries are written one at a time: the second snapshot has none until the first has its
    // desktop.
    ASSERT_EQ(atFirstCreation[0].size(), 1u);
    const auto& planned = atFirstCreation[0][0];
    EXPECT_EQ(planned.phase, Phase::planned);
    EXPECT_EQ(planned.origin, snapshots[0].origin);
    EXPECT_EQ(planned.desktopUUID, "");
    EXPECT_EQ(planned.targetDisplayIdentifier, "DISPLAY-A");
    // DISPLAY-A starts with A1 and A2 at indexes 0 and 1, so the new desktops are planned for 2
    // and 3.
    EXPECT_EQ(planned.targetSpaceIndex, 2);

    ASSERT_EQ(atSecondCreation.size(), 1u);
    ASSERT_EQ(atSecondCreation[0].size(), 2u);
    const auto& allocated = atSecondCreation[0][0];
    EXPECT_EQ(allocated.phase, Phase::allocated);
    // The same id shows that the planned entry was updated in place and not replaced by another.
    EXPECT_EQ(allocated.id, planned.id);
    EXPECT_EQ(allocated.targetSpaceIndex, 2);
    // The source is recorded together with the new desktop, so the ledger says where the windows
    // come from before any of them moves.
    EXPECT_EQ(allocated.transferSources, (std::vector<SC::DesktopMigrationLocation>{{"DISPLAY-B", "B1", 0}}));
    EXPECT_EQ(atSecondCreation[0][1].phase, Phase::planned);
    EXPECT_EQ(atSecondCreation[0][1].targetSpaceIndex, 3);

    ASSERT_EQ(atFirstMove.size(), 1u);
    ASSERT_EQ(atFirstMove[0].size(), 2u);
    for (const auto& entry : atFirstMove[0]) {
        EXPECT_EQ(entry.phase, Phase::allocated);
        EXPECT_FALSE(entry.desktopUUID.empty());
        EXPECT_EQ(entry.transferSources.size(), 1u);
    }
    ASSERT_EQ(atFirstRemoval.size(), 1u);
    // Nothing is committed between the first window move and the first removal of an old desktop,
    // so a restore that stops in between still has its sources on record.
    EXPECT_EQ(atFirstRemoval[0], atFirstMove[0]);

    // Committed, with the new desktops last on the built-in display and the old ones gone.
    auto committed = onDisk();
    ASSERT_EQ(committed.size(), 2u);
    // The file, the controller's own list and the returned result must all agree once the restore
    // ends.
    EXPECT_EQ(committed, controller->migrations());
    EXPECT_EQ(result.desktops, committed);
    for (std::size_t i = 0; i < committed.size(); ++i) {
        EXPECT_EQ(committed[i].phase, Phase::committed);
        // Committing clears the sources but keeps the desktop that was allocated before the move.
        EXPECT_TRUE(committed[i].transferSources.empty());
        EXPECT_EQ(committed[i].desktopUUID, atFirstMove[0][i].desktopUUID);
    }
    auto keys = regularKeys(*machine, 1);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"A1", "A2", committed[0].desktopUUID, committed[1].desktopUUID}));
    EXPECT_EQ(machine->window(external)->spaces,
              std::set<Simulator::SpaceID>{spaceID(committed[0].desktopUUID)});
    // Where it was on the external display's visible area, scaled to the built-in one's (1440 x 816 below the
    // menu bar).
    auto bounds = machine->window(external)->bounds;
    // For example, a normalized origin of 0.25, 0.25 lands at x = 0.25 * 1440 = 360 and y = 24 +
    // 0.25 * 816 = 228. Sizes scale in the same way but without the 24 points of the menu bar.
    EXPECT_NEAR(bounds.origin.x, normalized.origin.x * 1440, 0.01);
    EXPECT_NEAR(bounds.origin.y, 24 + normalized.origin.y * 816, 0.01);
    EXPECT_NEAR(bounds.size.width, normalized.size.width * 1440, 0.01);
    EXPECT_NEAR(bounds.size.height, normalized.size.height * 816, 0.01);
    // The external display lost both desktops but keeps one, made before its last went.
    auto remaining = regularKeys(*machine, 2);
    EXPECT_EQ(remaining.size(), 1u);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), "B1"), 0);
    EXPECT_TRUE(controller->pendingTransfers().empty());
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());
}

TEST_F(SpaceContinuityController, ARetryTakesTheDesktopItsEntryRecords) {
    auto controller = make();
    auto external = windowTitled("External");
    std::vector<DesktopSnapshot> snapshots;
    run([&]() -> Task<void> { snapshots = co_await controller->captureDesktops("DISPLAY-B"); });
    // Stands for an earlier attempt that had got as far as a desktop: it has the first snapshot's
    // origin and names A2, which already exists.
    auto recorded =
        DesktopMigration{Foundation::UUID(), snapshots[0].origin, "A2", "DISPLAY-A", 1, Phase::allocated, {}};
    controller->changeMigrations([&](auto& migrations) { migrations.push_back(recorded); });
    // Taken after the entry is planted and just before the restore, so only calls made by the
    // restore are counted.
    auto creations = machine->skyLight().callLog().size();

    // One snapshot is enough here, and A2 is the last desktop on DISPLAY-A, the position that a
    // restore target must have.
    auto first = std::vector<DesktopSnapshot>{snapshots[0]};
    run([&]() -> Task<void> { co_await controller->restoreDesktops(first, "DISPLAY-A"); });
    EXPECT_FALSE(calledSince(creations, "SLSBridgedSpaceCreateOperation"));
    ASSERT_EQ(onDisk().size(), 1u);
    // The planted entry itself is carried to committed; no second entry appears for the same
    // origin.
    EXPECT_EQ(onDisk()[0].id, recorded.id);
    EXPECT_EQ(onDisk()[0].desktopUUID, "A2");
    EXPECT_EQ(onDisk()[0].phase, Phase::committed);
    EXPECT_EQ(machine->window(external)->spaces, std::set<Simulator::SpaceID>{spaceID("A2")});
}

// Each refusal comes before any window has moved; what was recorded up to then stays recorded.
TEST_F(SpaceContinuityController, MigrationRefusalTable) {
    // Made once for all the cases. Each case ends with this window still on B1, so the next one
    // can capture it there again.
    auto external = windowTitled("External");
    struct Case {
        const char* name;
        // The entries already in the ledger, by snapshot index, naming a desktop.
        std::vector<std::pair<std::size_t, std::string>> recorded;
        std::string target;
        // Runs after the capture and the planting, right before the restore; null when the case
        // needs no change to the machine.
        std::function<void()> before;
        SpaceContinuityError error;
        // In ledger order. Its length matters too, as it fixes how many entries the refused
        // restore left behind.
        std::vector<Phase> phasesAfter;
    };
    // In the first case both snapshots claim A2. In the second, the second snapshot claims B1,
    // which the first is leaving. In the third, A1 is claimed while A2 still follows it, so the
    // two targets cannot be the last desktops. In the fourth, the first creation never shows up,
    // so one entry stays planned and the second is never written.
    const Case cases[] = {
        {"two desktops onto one",
         {{0, "A2"}, {1, "A2"}},
         "DISPLAY-A",
         nullptr,
         SpaceContinuityError::conflictingSnapshots(),
         {Phase::allocated, Phase::allocated}},
        {"a target that is another desktop's source",
         {{1, "B1"}},
         "DISPLAY-B",
         nullptr,
         SpaceContinuityError::conflictingSnapshots(),
         {Phase::allocated, Phase::allocated}},
        {"targets that are not the display's last desktops",
         {{0, "A1"}},
         "DISPLAY-A",
         nullptr,
         SpaceContinuityError::verificationTimedOut(),
         {Phase::allocated, Phase::allocated}},
        {"a desktop that never appears",
         {},
         "DISPLAY-A",
         [this] {
             // Only this one setting is changed, on a copy of the current behaviour. It is not set
             // back, so this case has to stay last in the table.
             auto behaviour = machine->desktopOperationBehaviour();
             behaviour.creationAppears = false;
             machine->setDesktopOperationBehaviour(behaviour);
         },
         SpaceContinuityError::verificationTimedOut(),
         {Phase::planned}},
    };
    for (const auto& c : cases) {
        // A new ledger for each case keeps the entries of one from being taken up by the next.
        // Both are replaced before the controller is made; the machine is shared by all cases.
        url = ledgerURL("refusals");
        store = std::make_shared<SC::DesktopMigrationStore>(url);
        auto controller = make();
        std::vector<DesktopSnapshot> snapshots;
        run([&]() -> Task<void> { snapshots = co_await controller->captureDesktops("DISPLAY-B"); });
        // Desktops made by earlier cases stay on the machine; the cases are about the first two.
        snapshots.resize(2);
        for (const auto& [index, desktop] : c.recorded) {
            controller->changeMigrations([&](auto& migrations) {
                migrations.push_back(DesktopMigration{Foundation::UUID(),
                                                      snapshots[index].origin,
                                                      desktop,
                                                      "DISPLAY-A",
                                                      -1,
                                                      Phase::allocated,
                                                      {}});
            });
        }
        if (c.before) {
            c.before();
        }
        try {
            run([&]() -> Task<void> { co_await controller->restoreDesktops(snapshots, c.target); });
            // Reached only when the restore did not throw. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << c.name;
        } catch (const SpaceContinuityError& error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        std::vector<Phase> phases;
        for (const auto& entry : onDisk()) {
            phases.push_back(entry.phase);
        }
        EXPECT_EQ(phases, c.phasesAfter) << c.name;
        EXPECT_EQ(machine->window(external)->spaces, std::set<Simulator::SpaceID>{spaceID("B1")}) << c.name;
        // The display locks must be released on the way out of a refusal as well as after a
        // success.
        EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty()) << c.name;
    }
}

TEST_F(SpaceContinuityController, ASourceThatStillHoldsAWindowLeavesTheMigrationUncommitted) {
    auto controller = make();
    std::vector<DesktopSnapshot> snapshots;
    run([&]() -> Task<void> { snapshots = co_await controller->captureDesktops("DISPLAY-B"); });
    // A window the snapshot does not know stays behind on its desktop.
    auto late = machine->createWindow(pidOf("com.example.viewer"),
                                      Simulator::WindowSpec::titled("Late", CGRectMake(1600, 200, 300, 200)));
    // Placed on B1 after the capture, so no snapshot lists it and the restore does not move it. B1
    // is therefore not empty when its turn to be removed comes.
    machine->setWindowSpaces(late, {spaceID("B1")});
    try {
        auto first = std::vector<DesktopSnapshot>{snapshots[0]};
        run([&]() -> Task<void> { co_await controller->restoreDesktops(first, "DISPLAY-A"); });
        ADD_FAILURE() << "restored";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::desktopNotEmpty("B1"));
    }
    ASSERT_EQ(onDisk().size(), 1u);
    // The entry keeps its phase and its source, so a later attempt can find both the new desktop
    // and the old one.
    EXPECT_EQ(onDisk()[0].phase, Phase::allocated);
    EXPECT_EQ(onDisk()[0].transferSources,
              (std::vector<SC::DesktopMigrationLocation>{{"DISPLAY-B", "B1", 0}}));
    // What the failed restore was moving is still known, for the next attempt.
    EXPECT_EQ(controller->pendingTransfers().count(snapshots[0].origin), 1u);
}

TEST_F(SpaceContinuityController, AnEmptyRestoreStillChecksTheDisplayAndSavesTheLedger) {
    auto controller = make();
    std::vector<DesktopSnapshot> none;
    auto result = run([&]() -> Task<DesktopRestoreResult> {
        co_return co_await controller->restoreDesktops(none, "DISPLAY-A");
    });
    EXPECT_TRUE(result.desktops.empty());
    // The file exists with an empty array, which shows that the ledger is saved even when there is
    // nothing to restore.
    EXPECT_EQ(fileText(url), "[]");
    try {
        // The list is empty again, so the error can come only from the check of the target
        // display.
        run([&]() -> Task<void> { co_await controller->restoreDesktops(none, "DISPLAY-X"); });
        ADD_FAILURE() << "restored";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::displayUnavailable("DISPLAY-X"));
    }
}

} // namespace MigrationTests
