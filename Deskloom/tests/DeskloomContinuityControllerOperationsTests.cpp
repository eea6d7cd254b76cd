/*
 * Calls the controller's helpers and operations directly, outside a whole refresh pass, and
 * compares what they return, throw, log or post. The fixture sets up two displays and builds the
 * controller; each test then writes straight into the controller's fields, the fake system's
 * snapshot and the migration ledger, which is edited through the engine. Coroutines are driven by
 * run(), restore outcomes are taken from script, and performed counts the restores asked for.
 * Table tests rebuild the controller or the system for each row where a row changes them.
 */
#include "Deskloom/tests/ContinuityControllerTesting.hpp"

#include "SpaceContinuity/tests/LogLines.hpp"

namespace DeskloomContinuityControllerOperationsTests {

using namespace ContinuityControllerTesting;
using SpaceContinuityTesting::linesWith;
using SpaceContinuityTesting::valueAfter;

// Reduces each rehoming log line written after the first from lines to "display [uuids]", in log
// order. Callers count the matching lines before acting and pass that count, so lines logged
// earlier are left out: with from 2 and four lines, the last two are returned.
std::vector<std::string> rehomedOrigins(std::size_t from) {
    std::vector<std::string> origins;
    auto lines = linesWith({"[SpaceContinuity] rehomed misassigned desktops"});
    // The clamp keeps the start iterator inside the vector when there are fewer lines than from;
    // the result is then empty.
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())); line != lines.end();
         ++line) {
        origins.push_back(valueAfter(*line, "originDisplay:") + " " + valueAfter(*line, "desktopUUIDs:"));
    }
    return origins;
}

// The displays go into the system before build() makes a controller over it. The controller is not
// marked as started here, so tests whose operations check isStarted set it themselves after
// building.
class DeskloomContinuityControllerOperations : public ContinuityHost {
public:
    DeskloomContinuityControllerOperations() {
        twoDisplays();
        build();
    }
};

TEST_F(DeskloomContinuityControllerOperations, SupportFunctionsOverQueuesLedgerAndAttempts) {
    // Arguments of migrationOf are the origin's display, space and index, then the moved desktop's
    // UUID, its target display and the index there. B appears twice on purpose, with A in between,
    // to show order and duplicates.
    engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
        ledger.push_back(migrationOf("B", "B1", 0, "X1", "MAIN", 2));
        ledger.push_back(migrationOf("A", "A1", 0, "X2", "MAIN", 3));
        ledger.push_back(migrationOf("B", "B2", 1, "X3", "SIDE", 3));
    });
    const auto& ledger = engine->migrations();
    // One entry per migration in ledger order, so B is repeated and the positions line up with the
    // UUID list below.
    EXPECT_EQ(Controller::migrationOriginDisplayIdentifiers(ledger), (std::vector<std::string>{"B", "A", "B"}));
    EXPECT_EQ(Controller::migrationDesktopUUIDs(ledger), (std::vector<std::string>{"X1", "X2", "X3"}));
    EXPECT_EQ(Controller::migrationOrigins(ledger)[1], (DesktopOrigin{"A", "A1", 0}));
    EXPECT_EQ(Controller::displayIdentifiers(system->snapshot.displays), (std::vector<std::string>{"MAIN", "SIDE"}));

    // When two entries share a key the first one is kept; the later origin on B does not replace
    // A.
    auto index = Controller::originIndex({{"U", DesktopOrigin{"A", "A1", 0}}, {"U", DesktopOrigin{"B", "B1", 0}}});
    EXPECT_EQ(index.at("U").displayIdentifier, "A");

    // Origins: the index first, then the first unskipped migration onto this display at that index.
    struct Row {
        const char* name;
        DesktopSnapshot desktop;
        // UUIDs of ledger desktops whose migrations must not be matched by position.
        std::set<std::string> skipping;
        std::string display;
        DesktopOrigin expected;
    };
    // X9 sits at MAIN index 3, where X2's migration would match too, so the first row proves that
    // the key wins over the position. N1 at the same place takes X2's origin A/A1/0, but with X2
    // skipped it becomes its own origin, MAIN/N1/3. Index 7 on SIDE has no migration, which ends
    // in the same fallback.
    std::vector<Row> rows = {
        {"indexed by its key", desktopOf("MAIN", "X9", 3), {}, "MAIN", DesktopOrigin{"Z", "Z1", 5}},
        {"by target position", desktopOf("MAIN", "N1", 3), {}, "MAIN", DesktopOrigin{"A", "A1", 0}},
        {"skipping a recorded desktop", desktopOf("MAIN", "N1", 3), {"X2"}, "MAIN", DesktopOrigin{"MAIN", "N1", 3}},
        {"on another display", desktopOf("SIDE", "N1", 3), {}, "SIDE", DesktopOrigin{"B", "B2", 1}},
        {"nothing matches", desktopOf("SIDE", "N1", 7), {}, "SIDE", DesktopOrigin{"SIDE", "N1", 7}},
    };
    std::map<std::string, DesktopOrigin> byKey = {{"X9", DesktopOrigin{"Z", "Z1", 5}}};
    for (const auto& row : rows) {
        auto resolved = Controller::resolveOrigin(row.desktop, byKey, ledger, row.skipping, row.display);
        EXPECT_EQ(resolved.origin, row.expected) << row.name;
        // Only the origin is looked up; the desktop keeps its own space even when the origin names
        // another one.
        EXPECT_EQ(resolved.space, row.desktop.space) << row.name;
    }

    controller->pendingDisconnections = {{"A", {desktopOf("A", "A1", 0), desktopOf("A", "A2", 1)}},
                                         {"C", {desktopOf("C", "C1", 0)}}};
    // The result follows the order of the argument, not that of the map, and B drops out because
    // it has no queue.
    EXPECT_EQ(controller->identifiersWithPendingDisconnections({"C", "B", "A"}), (std::vector<std::string>{"C", "A"}));
    // Queues are joined in the order asked for, each keeping its own inner order: C1 first, then
    // A1 and A2.
    auto pending = controller->pendingSnapshots({"C", "B", "A"});
    std::vector<std::string> keys;
    for (const auto& desktop : pending) {
        keys.push_back(desktop.space.uuid);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"C1", "A1", "A2"}));

    // The limit is three failed attempts: 2 still passes, 3 does not. A display without a count,
    // like B, passes, and one exhausted display refuses the whole set.
    controller->attempts = {{"A", 2}, {"C", 3}};
    EXPECT_TRUE(controller->isWithinReturnAttempts({}));
    EXPECT_TRUE(controller->isWithinReturnAttempts({"A", "B"}));
    EXPECT_FALSE(controller->isWithinReturnAttempts({"A", "C"}));

    // A has ledger entries but is absent from the second argument, and C is in both but has no
    // entry, so B alone is left.
    EXPECT_EQ(controller->displaysWithMigrations({"A", "B", "C"}, {"B", "C"}), std::set<std::string>{"B"});
    // Plain string order, in which upper case sorts before lower case.
    EXPECT_EQ(Controller::sortedIdentifiers({"b", "B", "a"}), (std::vector<std::string>{"B", "a", "b"}));
    std::vector<std::string> order = {"A", "B", "A", "C"};
    // Removes both occurrences of A, not just the first, and keeps the order of the rest.
    Controller::removeIdentifier("A", order);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "C"}));
    order = {"A", "B", "C", "D"};
    Controller::removeIdentifiers(order, {"D", "B"});
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C"}));
}

// Checks the flip from a bottom-left to a top-left origin. The new y is the reference height minus
// the old top edge, y + height; x and size stay as they are. For the reference screen's visible
// frame that is 1117 - (60 + 1025) = 32.
TEST_F(DeskloomContinuityControllerOperations, RecordingScreensFlipIntoTheWindowServersCoordinates) {
    struct Row {
        const char* name;
        CGRect frame;
        CGRect visibleFrame;
        CGRect expectedFrame;
        CGRect expectedVisible;
    };
    const CGRect reference{{0, 0}, {1728, 1117}};
    // A screen above the reference ends up with a negative y, 1117 - (1117 + 1080) = -1080. The
    // lower one on the right starts below zero and lands at 1117 - (-200 + 900) = 417.
    std::vector<Row> rows = {
        {"the reference screen", reference, CGRect{{0, 60}, {1728, 1025}}, CGRect{{0, 0}, {1728, 1117}},
         CGRect{{0, 32}, {1728, 1025}}},
        {"a screen above it", CGRect{{0, 1117}, {1920, 1080}}, CGRect{{0, 1117}, {1920, 1055}},
         CGRect{{0, -1080}, {1920, 1080}}, CGRect{{0, -1055}, {1920, 1055}}},
        {"a screen to the right, lower", CGRect{{1728, -200}, {1440, 900}}, CGRect{{1728, -200}, {1440, 900}},
         CGRect{{1728, 417}, {1440, 900}}, CGRect{{1728, 417}, {1440, 900}}},
    };
    for (const auto& row : rows) {
        auto records = Controller::recordingScreens({{"D", row.frame, row.visibleFrame}}, reference);
        EXPECT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].identifier, "D");
        EXPECT_EQ(records[0].frame, row.expectedFrame) << row.name;
        EXPECT_EQ(records[0].visibleFrame, row.expectedVisible) << row.name;
    }
}

TEST_F(DeskloomContinuityControllerOperations, MisassignedDesktopsAreRehomedByOriginInOrderUntilAFailure) {
    // A desktop is a candidate when it is cached under one connected display while the snapshot
    // shows it on another. That holds for B1 and S1, both shown on MAIN but cached under BSIDE and
    // SIDE.
    system->snapshot.displays = {displayOf("MAIN", {"M1", "S1", "S2", "B1"}), displayOf("SIDE", {"S3"}),
                                 displayOf("BSIDE", {"B2"})};
    engine->changeMigrations(
        [](std::vector<DesktopMigration>& ledger) { ledger.push_back(migrationOf("SIDE", "S2", 1, "S2", "MAIN")); });
    controller->snapshotsByDisplay = {
        {"SIDE", {desktopOf("SIDE", "S1", 0), desktopOf("SIDE", "S2", 1), desktopOf("SIDE", "S3", 2)}},
        {"BSIDE", {desktopOf("BSIDE", "B1", 0), desktopOf("BSIDE", "GONE", 1)}},
        {"LOST", {desktopOf("LOST", "M1", 0)}},
    };
    // Taken before the run so that rehomedOrigins() skips rehoming lines already in the log.
    auto before = linesWith({"[SpaceContinuity] rehomed misassigned desktops"}).size();
    // S2 is a ledger migration, S3 is at home, GONE is nowhere and LOST is not connected: BSIDE then SIDE.
    script = {RestoreStep{nullptr, {}}, RestoreStep{nullptr, {}}};
    run([&]() -> Task<void> { co_await controller->rehomeMisassignedDesktops(system->snapshot); });
    EXPECT_EQ(performed, 2);
    EXPECT_EQ(rehomedOrigins(before), (std::vector<std::string>{"BSIDE [B1]", "SIDE [S1]"}));

    // The first failure ends it and reaches the caller.
    before = linesWith({"[SpaceContinuity] rehomed misassigned desktops"}).size();
    // The snapshot and the caches are unchanged, so the same two displays are due again. BSIDE
    // takes the single failing step and SIDE must not be tried, which is why one restore is
    // counted.
    performed = 0;
    script = {RestoreStep{std::make_exception_ptr(SpaceContinuityError::inconsistentSnapshot()), {}}};
    std::optional<SpaceContinuityError::Case> failure;
    // The error is caught inside the coroutine so that its case can be compared after run()
    // returns.
    run([&]() -> Task<void> {
        try {
            co_await controller->rehomeMisassignedDesktops(system->snapshot);
        } catch (const SpaceContinuityError& error) {
            failure = error.errorCase();
        }
    });
    EXPECT_EQ(failure, SpaceContinuityError::Case::inconsistentSnapshot);
    EXPECT_EQ(performed, 1);
    // The log line belongs to a completed rehoming, so a failed one adds none.
    EXPECT_TRUE(rehomedOrigins(before).empty());
}

TEST_F(DeskloomContinuityControllerOperations, OperationsRefuseWhenTheirGuardFails) {
    struct Row {
        const char* name;
        std::function<void(DeskloomContinuityControllerOperations&)> arrange;
    };
    // Each row breaks one condition: "unsettled", for instance, leaves screens with MAIN alone
    // while the system shows both displays.
    std::vector<Row> rows = {
        {"stopped", [](auto& t) { t.controller->isStarted = false; }},
        {"asleep", [](auto& t) { t.controller->isSleeping = true; }},
        {"unsettled", [](auto& t) { t.screens = {"MAIN"}; }},
        {"generation changed", [](auto& t) { t.controller->executionGeneration += 1; }},
    };
    for (const auto& row : rows) {
        build();
        // Set before arrange, because the first row has to be able to clear it again.
        controller->isStarted = true;
        row.arrange(*this);
        auto cells = std::make_shared<Controller::MigrationCells>();
        cells->target = "before";
        std::vector<std::optional<SpaceContinuityError::Case>> failures;
        // Only the migration checks the generation; the others would go on to the engine.
        bool generationOnly = std::string(row.name) == "generation changed";
        // The first argument is the generation the migration is made for. Raising the controller's
        // counter makes it outdated, and the operation must notice this when it runs, not when it
        // is created.
        std::vector<Controller::Operation> operations = {
            controller->migrationOperation(0, {desktopOf("GONE", "G1", 0)}, {"GONE"}, cells)};
        if (!generationOnly) {
            operations.push_back(controller->returnOperation("SIDE", std::make_shared<std::vector<std::string>>()));
            operations.push_back(controller->rehomeOperation("SIDE", {desktopOf("SIDE", "S1", 0)}));
        }
        run([&]() -> Task<void> {
            // Catching inside the loop lets the later operations run after one has thrown and
            // keeps failures lined up with operations: 0 is the migration, 1 the return, 2 the
            // rehoming. One that completes is recorded as nullopt.
            for (auto& operation : operations) {
                try {
                    co_await operation();
                    failures.push_back(std::nullopt);
                } catch (const SpaceContinuityError& error) {
                    failures.push_back(error.errorCase());
                }
            }
        });
        EXPECT_EQ(failures[0], SpaceContinuityError::Case::inconsistentSnapshot) << row.name;
        if (!generationOnly) {
            EXPECT_EQ(failures[1], SpaceContinuityError::Case::inconsistentSnapshot) << row.name;
            EXPECT_EQ(failures[2], SpaceContinuityError::Case::inconsistentSnapshot) << row.name;
        }
        // The cell still holds its old value, so the guard stopped the migration before it wrote a
        // target.
        EXPECT_EQ(cells->target, "before") << row.name;
    }
}

// Sources come from where the snapshot shows the desktops now, not from the target in the ledger:
// R2 is recorded as moved to MAIN, yet the first row finds it on SIDE and names SIDE. A display
// showing several of them is named once, and the returning display is never its own source.
TEST_F(DeskloomContinuityControllerOperations, AReturnNamesTheOtherDisplaysShowingItsDesktopsAsSources) {
    struct Row {
        const char* name;
        std::vector<SpaceContinuitySnapshot::Display> displays;
        std::vector<std::string> sources;
    };
    auto sideWithFullScreenR1 = displayOf("SIDE", {"S1"});
    // displayOf builds whole displays, so R1 is made on a temporary one and its single space is
    // appended after S1.
    sideWithFullScreenR1.spaces.push_back(displayOf("SIDE", {"R1"}, 4).spaces.front());
    std::vector<Row> rows = {
        {"shown on two displays",
         {displayOf("MAIN", {"M1", "R1"}), displayOf("SIDE", {"S1", "R2"}), displayOf("GONE", {"G1"})},
         {"MAIN", "SIDE"}},
        {"both on one display", {displayOf("MAIN", {"M1", "R1", "R2"}), displayOf("SIDE", {"S1"}), displayOf("GONE", {"G1"})},
         {"MAIN"}},
        {"a full-screen desktop counts too",
         {displayOf("MAIN", {"M1"}), sideWithFullScreenR1, displayOf("GONE", {"G1"})},
         {"SIDE"}},
        {"already on its own display", {displayOf("MAIN", {"M1"}), displayOf("SIDE", {"S1"}), displayOf("GONE", {"R1", "R2"})},
         {}},
        {"shown nowhere", {displayOf("MAIN", {"M1"}), displayOf("SIDE", {"S1"}), displayOf("GONE", {"G1"})}, {}},
    };
    for (const auto& row : rows) {
        system = std::make_shared<FakeContinuitySystem>();
        system->snapshot.primaryDisplayIdentifier = "MAIN";
        system->snapshot.displays = row.displays;
        // The screens have to match the row's displays, or the operation would refuse as
        // unsettled.
        screens.clear();
        for (const auto& display : row.displays) {
            screens.insert(display.displayIdentifier);
        }
        build();
        controller->isStarted = true;
        engine->changeMigrations([](std::vector<DesktopMigration>& ledger) {
            ledger.push_back(migrationOf("GONE", "G7", 0, "R1", "MAIN", 1));
            ledger.push_back(migrationOf("GONE", "G8", 1, "R2", "MAIN", 2));
            // M1 comes from another origin, so MAIN must not count as a source for showing it; the
            // full-screen row expects SIDE alone.
            ledger.push_back(migrationOf("ELSEWHERE", "E1", 0, "M1", "MAIN", 0));
        });
        // The sources are written before the engine is asked; what the engine makes of this system does not matter.
        auto sources = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"stale"});
        auto operation = controller->returnOperation("GONE", sources);
        run([&]() -> Task<void> {
            try {
                co_await operation();
            } catch (...) {
            }
        });
        EXPECT_EQ(*sources, row.sources) << row.name;
    }
}

TEST_F(DeskloomContinuityControllerOperations, TheNotificationCarriesTheRecordWithNamesFallingBackToIdentifiers) {
    // Has to exist before the posts, since it collects them as they are made.
    PostedSuccesses posted;
    // Only SIDE gets a name, so MAIN and UNKNOWN show the fallback, once as the target and once as
    // the restored display.
    controller->displayNames["SIDE"] = "Studio Display";
    controller->postRestoreSucceeded("SIDE", "MAIN");
    controller->postRestoreSucceeded("UNKNOWN", "SIDE");
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(posted.infos.size(), 2u);
    EXPECT_EQ(posted.infos[0], (Controller::RestoreSucceededInfo{"SIDE", "Studio Display", "MAIN", "MAIN"}));
    EXPECT_EQ(posted.infos[1], (Controller::RestoreSucceededInfo{"UNKNOWN", "UNKNOWN", "SIDE", "Studio Display"}));
    EXPECT_EQ(posted.objects[0], controller.get());
}

} // namespace DeskloomContinuityControllerOperationsTests
