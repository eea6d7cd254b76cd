/*
 * Checks the controller that keeps a ledger of desktop migrations: how it loads and saves the
 * ledger, how reconciling brings entries in line with the simulated machine, and how display locks
 * refuse and release. A typical test puts a ledger on disk, builds a controller with make(), makes
 * one call, and compares the entries in memory, the file and sometimes the log. The ledger has to
 * be in place before make(), because loading happens while the controller is built. The tests lean
 * on fixture state such as url, store, system and machine, so a test that swaps the store does it
 * before make() too.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/tests/ControllerMac.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace SpaceContinuityControllerTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Phase = SC::DesktopMigration::Phase;
using SC::DesktopMigration;
using SC::DesktopOrigin;
using SC::SpaceContinuityError;

namespace {

// Rethrowing is the way to reach the text behind an exception_ptr. The pointer must not be null,
// and an exception that does not derive from std::exception passes through to the caller.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

} // namespace

// MARK: - Loading

TEST_F(SpaceContinuityController, LoadingTable) {
    // One value serves as both the file's text and the expected result, so the "entries" case is a
    // round trip through the encoder and the controller's loading.
    auto valid = std::vector<DesktopMigration>{entry("O1", "B1", "DISPLAY-B", 0, Phase::committed)};
    struct Case {
        const char* name;
        // nullopt leaves the path without a file, which differs from "[]", a file that holds an
        // empty ledger. Both load as no entries and without an error.
        std::optional<std::string> file;
        std::vector<DesktopMigration> loaded;
        bool failed;
    };
    // The failing files break at different depths: the wrong outer type, text that stops midway, a
    // missing key and an unknown phase. In each of them nothing is loaded; a bad entry fails the
    // whole ledger instead of being skipped.
    std::vector<Case> cases = {
        {"no file", std::nullopt, {}, false},
        {"empty ledger", "[]", {}, false},
        {"entries", Foundation::JSONEncoder().encodeToString(valid), valid, false},
        {"an object", "{}", {}, true},
        {"not JSON", "[{\"id\":", {}, true},
        {"an entry without id",
         "[{\"origin\":{\"displayIdentifier\":\"A\",\"spaceUUID\":\"S\"},\"targetSpaceUUID\":\"T\"}]",
         {},
         true},
        {"a phase of a newer version",
         "[{\"id\":\"0B7A4C21-6E3D-4F58-9A10-2C8E5D7F3B46\",\"origin\":{\"displayIdentifier\":\"A\","
         "\"spaceUUID\":\"S\"},"
         "\"targetSpaceUUID\":\"T\",\"phase\":\"planned-v2\"}]",
         {},
         true},
    };
    // Shares neither origin nor desktop with the entry in the valid ledger, so it is a plain
    // addition in each case.
    auto added = entry("O2", "A2", "DISPLAY-A", 1, Phase::committed);
    for (const auto& entry : cases) {
        // The store is built from url, so the two are replaced together; changing url alone would
        // leave the store on the former path.
        url = ledgerURL("loading");
        store = std::make_shared<SC::DesktopMigrationStore>(url);
        if (entry.file) {
            writeFile(url, *entry.file);
        }
        // Earlier cases may have logged the same line, so only the growth around make() counts:
        // one line for a failed load, none otherwise.
        auto before = linesWith({"[SpaceContinuity] migration ledger could not be loaded"}).size();
        auto controller = make();
        EXPECT_EQ(controller->migrations(), entry.loaded) << entry.name;
        EXPECT_EQ(static_cast<bool>(controller->ledgerLoadError()), entry.failed) << entry.name;
        EXPECT_EQ(linesWith({"[SpaceContinuity] migration ledger could not be loaded"}).size(),
                  before + (entry.failed ? 1 : 0))
            << entry.name;
        // A failed load alone does not block saving. Here the unreadable bytes could be copied
        // aside, so replacing the ledger loses nothing; the tests further down cover the loads
        // after which saves are refused.
        EXPECT_FALSE(controller->refusesSaves()) << entry.name;
        if (entry.failed) {
            // The bytes are kept beside the ledger before anything can replace them.
            ASSERT_TRUE(controller->unreadableLedgerCopyURL()) << entry.name;
            EXPECT_EQ(controller->unreadableLedgerCopyURL()->deletingLastPathComponent(),
                      url.deletingLastPathComponent());
            // Copy and ledger both hold the original text at this point: the load copies the file
            // and does not move or rewrite it.
            EXPECT_EQ(fileText(*controller->unreadableLedgerCopyURL()), entry.file) << entry.name;
            EXPECT_EQ(fileText(url), entry.file) << entry.name;
        } else {
            EXPECT_FALSE(controller->unreadableLedgerCopyURL()) << entry.name;
        }
        // Saving goes on either way.
        controller->changeMigrations(
            [&](std::vector<DesktopMigration>& migrations) { migrations.push_back(added); });
        // After a failed load entry.loaded is empty, so the save leaves a ledger with just the
        // added entry. The unreadable text is gone from url by then.
        auto expected = entry.loaded;
        expected.push_back(added);
        EXPECT_EQ(onDisk(), expected) << entry.name;
        if (entry.failed) {
            // Checked again because the save has now replaced the ledger, which makes the copy the
            // one place that still holds the old text.
            EXPECT_EQ(fileText(*controller->unreadableLedgerCopyURL()), entry.file) << entry.name;
        }
    }
}

// Neither start saves anything, so the second one meets the same "{}" and fails again. It has to
// report the copy made by the first; the exact set of folder names shows that no further copy
// piles up with each start.
TEST_F(SpaceContinuityController, ALedgerThatFailsAgainAtTheNextStartKeepsOneCopy) {
    writeFile(url, "{}");
    auto first = make();
    auto second = make();
    ASSERT_TRUE(first->unreadableLedgerCopyURL());
    EXPECT_EQ(second->unreadableLedgerCopyURL(), first->unreadableLedgerCopyURL());
    EXPECT_EQ(folderNames(url.deletingLastPathComponent()),
              (std::set<std::string>{"desktop-migrations.json", "desktop-migrations.unreadable.json"}));
}

// A directory at the ledger's path makes the read itself fail, so there are no bytes to keep a
// copy of. That is the difference from unreadable text: without a copy the controller refuses to
// save.
TEST_F(SpaceContinuityController, AFileThatCannotBeReadIsNeverOverwritten) {
    // Something that is no file stands where the ledger should be.
    std::filesystem::create_directories(url.path());
    auto controller = make();
    ASSERT_TRUE(controller->ledgerLoadError());
    EXPECT_FALSE(controller->unreadableLedgerCopyURL());
    EXPECT_TRUE(controller->refusesSaves());
    // Kept so that the error of a refused save can be compared with it: the save reports the
    // reason the load failed, not a new one.
    auto loadError = errorText(controller->ledgerLoadError());

    // Nothing to forget: no save is tried.
    EXPECT_NO_THROW(controller->forgetCommittedMigrations("B1"));
    auto committed = entry("O1", "B1", "DISPLAY-B", 0, Phase::committed);
    // A try block instead of EXPECT_THROW, because the text of the error is compared; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        controller->changeMigrations(
            [&](std::vector<DesktopMigration>& migrations) { migrations.push_back(committed); });
        ADD_FAILURE() << "saved";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), loadError);
    }
    // The change stays in memory.
    EXPECT_EQ(controller->migrations(), std::vector<DesktopMigration>{committed});
    // The same call passed quietly above, when no entry matched. Now B1 has a committed entry in
    // memory, so there is something to drop and a save is tried, which throws. The entry is gone
    // from memory all the same.
    EXPECT_THROW(controller->forgetCommittedMigrations("B1"), std::exception);
    EXPECT_TRUE(controller->migrations().empty());
    // The directory is still there with nothing inside, so the refused saves neither replaced it
    // nor left a file in it.
    EXPECT_TRUE(std::filesystem::is_directory(url.path()));
    EXPECT_TRUE(std::filesystem::is_empty(url.path()));
}

// With no Application Support folder the ledger has no lasting place: the load reports it, and every save fails
// with that error instead of going to a folder a restart may empty.
TEST_F(SpaceContinuityController, WithoutAnApplicationSupportFolderNothingPretendsToPersist) {
    // A random bundle name gives a path that no earlier run can have created, so the check at the
    // end cannot be misled by leftovers.
    auto bundle = "com.example.continuity-" + Foundation::UUID().uuidString();
    // Where the ledger would land if the store fell back to the temporary directory.
    auto temporaryLedger = Foundation::FileManager::defaultManager().temporaryDirectory().appendingPathComponent(
        bundle + "/" + SC::DesktopMigrationStore::fileName);
    // The empty list stands for a system that offers no Application Support folder, which leaves
    // the store without a place.
    store = std::make_shared<SC::DesktopMigrationStore>(std::vector<Foundation::URL>{}, bundle);
    EXPECT_FALSE(store->hasPlace());
    auto before = linesWith({"[SpaceContinuity] migration ledger could not be loaded"}).size();
    auto controller = make();
    EXPECT_EQ(linesWith({"[SpaceContinuity] migration ledger could not be loaded"}).size(), before + 1);
    ASSERT_TRUE(controller->ledgerLoadError());
    EXPECT_TRUE(controller->refusesSaves());
    // The expected text comes from the store's own error, so the load and the save are both held
    // to that one error without repeating its wording here.
    auto missing = errorText(std::make_exception_ptr(SC::DesktopMigrationStore::missingPlaceError()));
    EXPECT_EQ(errorText(controller->ledgerLoadError()), missing);
    try {
        controller->changeMigrations([&](std::vector<DesktopMigration>& migrations) {
            migrations.push_back(entry("O1", "B1", "DISPLAY-B", 0, Phase::committed));
        });
        ADD_FAILURE() << "saved";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), missing);
    }
    // Calling the store directly shows that it refuses by itself, even for an empty ledger, and
    // does not depend on the controller to stop the save.
    EXPECT_THROW(store->save({}), Foundation::CocoaError);
    // Looks for the folder and not just the file, so even a directory created in preparation for a
    // save would be noticed.
    EXPECT_FALSE(std::filesystem::exists(temporaryLedger.deletingLastPathComponent().path()));
}

// The ledger can be read here but is not valid JSON, and the copy of it cannot be written. With
// the bytes existing in just one place, the controller has to refuse saves, as it does for a
// ledger it cannot read at all.
TEST_F(SpaceContinuityController, BytesThatCannotBeKeptAreNeverOverwritten) {
    // Larger than any log file grows before it rolls, so the log lines still fit under the limit.
    std::string unreadable = "[" + std::string(3 << 20, ' ') + "{";
    // Written before the limit is set, since at 3 MiB plus two characters it would not fit under 2
    // MiB itself.
    writeFile(url, unreadable);
    // Declared outside the block so that the controller outlives the limit.
    std::unique_ptr<SC::SpaceContinuityController> controller;
    auto before = linesWith({"[SpaceContinuity] unreadable migration ledger could not be kept"}).size();
    {
        // The limit covers just make(), where the copy of 3,145,730 bytes runs into 2,097,152. The
        // save further down is tried after the block has ended, so its failure comes from the
        // controller's refusal and not from the limit.
        FileSizeLimit limit(2 << 20);
        controller = make();
    }
    EXPECT_TRUE(controller->ledgerLoadError());
    EXPECT_FALSE(controller->unreadableLedgerCopyURL());
    EXPECT_TRUE(controller->refusesSaves());
    EXPECT_EQ(linesWith({"[SpaceContinuity] unreadable migration ledger could not be kept"}).size(),
              before + 1);
    EXPECT_THROW(controller->changeMigrations([&](std::vector<DesktopMigration>& migrations) {
        migrations.push_back(entry("O1", "B1", "DISPLAY-B", 0, Phase::committed));
    }),
                 std::exception);
    EXPECT_EQ(fileText(url), unreadable);
    // The ledger stands alone in its folder: a copy that broke off halfway is not left behind,
    // where it could pass for a complete one.
    EXPECT_EQ(folderNames(url.deletingLastPathComponent()), std::set<std::string>{"desktop-migrations.json"});
}

// A null store is a valid setup: changes and reconciling work on the entries in memory and no save
// is attempted. The entry starts on the wrong display, so the move to DISPLAY-B proves that
// reconciling really ran.
TEST_F(SpaceContinuityController, WithoutAStoreTheLedgerLivesInMemory) {
    SC::SpaceContinuityController controller(system, nullptr);
    controller.changeMigrations([&](std::vector<DesktopMigration>& migrations) {
        migrations.push_back(entry("O1", "B1", "DISPLAY-A", 4, Phase::committed));
    });
    controller.reconcileMigrations();
    EXPECT_EQ(controller.migrations()[0].targetDisplayIdentifier, "DISPLAY-B");
    EXPECT_FALSE(exists());
}

// MARK: - Ledger maintenance

TEST_F(SpaceContinuityController, ForgettingDropsOnlyCommittedEntriesOfTheDesktop) {
    // An entry is dropped when it is committed and also belongs to the named desktop. For B1 that
    // holds for the first and the last; moving has the right desktop but is still allocated, and
    // other is committed but belongs to A2. Having matches at both ends shows that the search does
    // not stop at the first one, and the rest keep their order.
    auto first = entry("O1", "B1", "DISPLAY-B", 0, Phase::committed);
    auto moving = entry("O2", "B1", "DISPLAY-B", 0, Phase::allocated);
    auto other = entry("O3", "A2", "DISPLAY-A", 1, Phase::committed);
    auto last = entry("O4", "B1", "DISPLAY-B", 0, Phase::committed);
    store->save({first, moving, other, last});
    auto controller = make();
    // With the file removed after loading, its presence tells whether a call saved. The unknown
    // desktop changes nothing and leaves it absent; forgetting B1 writes it anew.
    removeFile();
    controller->forgetCommittedMigrations("NOT-THERE");
    EXPECT_FALSE(exists());
    controller->forgetCommittedMigrations("B1");
    EXPECT_EQ(controller->migrations(), (std::vector<DesktopMigration>{moving, other}));
    EXPECT_EQ(onDisk(), controller->migrations());
}

// Finds a display by its identifier, and names the identifier in the error when no such display
// exists.
TEST_F(SpaceContinuityController, DisplayLookup) {
    auto controller = make();
    auto display = controller->display("DISPLAY-B");
    EXPECT_EQ(display.displayIdentifier, "DISPLAY-B");
    EXPECT_EQ(display.currentSpaceUUID, "B1");
    EXPECT_EQ(errorOf([&] { controller->display("DISPLAY-GONE"); }),
              SpaceContinuityError::displayUnavailable("DISPLAY-GONE"));
}

// MARK: - Reconciliation

TEST_F(SpaceContinuityController, ReconcilingAnEmptyLedgerWritesNothing) {
    // The missing file is the point: reconciling an empty ledger must not even create one that
    // holds "[]".
    auto controller = make();
    controller->reconcileMigrations();
    EXPECT_FALSE(exists());
    EXPECT_EQ(system->configurationGeneration(), 1u);
    EXPECT_TRUE(controller->pendingTransfers().empty());
}

TEST_F(SpaceContinuityController, EntriesFollowTheirDesktopByKey) {
    // B1 is really the first desktop of DISPLAY-B. The recorded display and index are both wrong,
    // so only the key can lead to the right place.
    auto elsewhere = entry("O1", "B1", "DISPLAY-A", 5, Phase::committed);
    // Its index counts regular desktops only: the full-screen desktop before it does not count.
    auto moved = entry("O2", "A2", "", -1, Phase::allocated);
    // A planned entry has no desktop key yet, so there is nothing to follow and it must come out
    // exactly as it went in.
    auto planned = entry("O3", "", "DISPLAY-B", 2, Phase::planned);
    store->save({elsewhere, moved, planned});
    auto controller = make();
    controller->reconcileMigrations();
    auto located = controller->migrations();
    ASSERT_EQ(located.size(), 3u);
    EXPECT_EQ(located[0].desktopUUID, "B1");
    EXPECT_EQ(located[0].targetDisplayIdentifier, "DISPLAY-B");
    EXPECT_EQ(located[0].targetSpaceIndex, 0);
    EXPECT_EQ(located[1].targetDisplayIdentifier, "DISPLAY-A");
    // Counting the full-screen desktop as well would give 2 here.
    EXPECT_EQ(located[1].targetSpaceIndex, 1);
    EXPECT_EQ(located[2], planned);
    EXPECT_EQ(onDisk(), located);

    // With nothing changed on screen, the next run writes nothing.
    removeFile();
    controller->reconcileMigrations();
    EXPECT_FALSE(exists());
}

// When an entry's key matches no regular desktop, the desktop at its recorded position may take
// its place, but only if the entry's pending transfer has an unshared window that is on that
// desktop now. Position alone proves nothing, since the user may have added a desktop there.
TEST_F(SpaceContinuityController, AGoneDesktopIsAdoptedByPositionOnlyWithProof) {
    auto external = windowTitled("External");
    auto main = windowTitled("Main");
    // The second desktop of DISPLAY-B has no UUID, so its key is built from its numeric id. This
    // is the key an adopting entry must end up with.
    auto unnamed = machine->spaces(2)[1].id;
    auto unnamedKey = "space-id:" + std::to_string(unnamed);
    // The entry's desktop is gone; the desktop now second on the external display holds the editor's window.
    machine->setWindowSpaces(external, {unnamed});
    // One row per condition. If adopted is false, the entry has to keep the key it came with, even
    // an empty one.
    struct Case {
        const char* name;
        DesktopMigration entry;
        // The window of the entry's pending transfer, and whether it was shared; none: no transfer.
        std::optional<Simulator::WindowID> window;
        bool shared;
        bool adopted;
    };
    // In "proven", GONE matches no desktop, DISPLAY-B has a desktop at index 1, and External is on
    // it, so the entry takes that desktop's "space-id:" key. Each later refusal spoils one part of
    // this. Index 2, for example, is out of range because DISPLAY-B has two desktops, at 0 and 1.
    std::vector<Case> cases = {
        {"proven", entry("O1", "GONE", "DISPLAY-B", 1, Phase::allocated), external, false, true},
        {"proven returning", entry("O1", "GONE", "DISPLAY-B", 1, Phase::returning), external, false, true},
        {"proven committed", entry("O1", "GONE", "DISPLAY-B", 1, Phase::committed), external, false, true},
        // Where a planned entry's desktop was to be made, any desktop there is someone else's.
        {"planned", entry("O1", "", "DISPLAY-B", 1, Phase::planned), external, false, false},
        // A desktop the user added there.
        {"no transfer", entry("O1", "GONE", "DISPLAY-B", 1, Phase::allocated), std::nullopt, false, false},
        {"window elsewhere", entry("O1", "GONE", "DISPLAY-B", 1, Phase::allocated), main, false, false},
        {"shared window", entry("O1", "GONE", "DISPLAY-B", 1, Phase::allocated), external, true, false},
        {"index out of range", entry("O1", "GONE", "DISPLAY-B", 2, Phase::allocated), external, false, false},
        {"display gone", entry("O1", "GONE", "DISPLAY-C", 0, Phase::allocated), external, false, false},
        // A key that only a full-screen desktop has is gone too; A2 holds nothing of the entry's.
        {"only full-screen", entry("O1", "A-FULL", "DISPLAY-A", 1, Phase::allocated), external, false, false},
        // Last: the window number now names a window of another process.
        {"window of another launch", entry("O1", "GONE", "DISPLAY-B", 1, Phase::allocated), external, false,
         false},
    };
    for (const auto& entry : cases) {
        // Each row gets a freshly saved ledger and a new controller, so neither an adopted key nor
        // a pending transfer carries over to the next.
        store->save({entry.entry});
        auto controller = make();
        if (entry.window) {
            controller->setPendingTransfer(entry.entry.origin, transferOf(*entry.window, entry.shared));
        }
        // This must follow setPendingTransfer, which has to record the window while it still
        // belongs to its first process. The new window has the same number and is on the same
        // desktop, so only its owner differs. The row is last because External is closed for good
        // here.
        if (std::string(entry.name) == "window of another launch") {
            machine->closeWindow(external);
            auto spec = Simulator::WindowSpec::titled("Again", CGRectMake(1500, 100, 300, 300));
            spec.id = external;
            spec.space = unnamed;
            machine->createWindow(pidOf("com.example.viewer"), spec);
        }
        // Lack of proof is not an error: reconciling goes through and leaves the entry as it was.
        EXPECT_NO_THROW(controller->reconcileMigrations()) << entry.name;
        auto expected = entry.adopted ? unnamedKey : entry.entry.desktopUUID;
        EXPECT_EQ(controller->migrations()[0].desktopUUID, expected) << entry.name;
        EXPECT_EQ(onDisk()[0].desktopUUID, expected) << entry.name;
    }
}

// Two entries may not end up on one desktop. Reconciling then throws and changes nothing at all:
// not the entries in memory, nor the file, nor the pending transfers.
TEST_F(SpaceContinuityController, ConflictingEntriesChangeNothing) {
    auto external = windowTitled("External");
    auto a2 = spaceID("A2");
    // Puts External on A2 to give the second case its proof. There O1 holds A2 by key, while O2's
    // desktop is gone and its position, index 1 on DISPLAY-A, is A2 as well. Without the window O2
    // would simply stay unresolved and no conflict would arise.
    machine->setWindowSpaces(external, {a2});
    struct Case {
        const char* name;
        std::vector<DesktopMigration> entries;
    };
    std::vector<Case> cases = {
        {"one desktop twice",
         {entry("O1", "B1", "DISPLAY-B", 0, Phase::committed),
          entry("O2", "B1", "DISPLAY-B", 0, Phase::allocated)}},
        // The second entry's proven position is the desktop the first entry holds by key.
        {"by key and by position",
         {entry("O1", "A2", "DISPLAY-A", 1, Phase::committed),
          entry("O2", "GONE", "DISPLAY-A", 1, Phase::allocated)}},
    };
    for (const auto& entry : cases) {
        store->save(entry.entries);
        auto before = fileText(url);
        auto controller = make();
        Transfer pending = transferOf(external);
        // The second entry is unfinished in both cases, so a successful run would rebuild this
        // transfer. Finding it unchanged shows that the conflict is noticed before any transfer is
        // replaced.
        controller->setPendingTransfer(entry.entries[1].origin, pending);
        EXPECT_EQ(errorOf([&] { controller->reconcileMigrations(); }),
                  SpaceContinuityError::conflictingSnapshots())
            << entry.name;
        EXPECT_EQ(controller->migrations(), entry.entries) << entry.name;
        EXPECT_EQ(fileText(url), before) << entry.name;
        ASSERT_EQ(controller->pendingTransfers().size(), 1u);
        EXPECT_EQ(controller->pendingTransfers().begin()->second, pending) << entry.name;
    }
}

// Pending transfers are not in the saved ledger, so reconciling derives them from the entries:
// sources and target are looked up on the current screen, and only the windows are taken over from
// an earlier transfer.
TEST_F(SpaceContinuityController, PendingTransfersAreRebuiltForUnfinishedEntries) {
    auto unnamed = machine->spaces(2)[1].id;
    // Two of the five survive. B1 is found by key, and GONE at index 1 resolves to the desktop
    // without a UUID. A2 is dropped as the entry's own target, NOPE because neither its key nor
    // its display exists, and the last because DISPLAY-B has no index 2.
    std::vector<SC::DesktopMigrationLocation> sources = {
        // By key, though its display is named otherwise.
        {"DISPLAY-X", "B1", 7},
        // By index on its display.
        {"DISPLAY-B", "GONE", 1},
        // The entry's own desktop.
        {"DISPLAY-A", "A2", 1},
        {"DISPLAY-X", "NOPE", 0},
        {"DISPLAY-B", "GONE", 2},
    };
    auto returning = entry("O1", "A2", "DISPLAY-A", 1, Phase::returning, sources);
    auto committed = entry("O2", "B1", "DISPLAY-B", 0, Phase::committed, sources);
    auto lost = entry("O3", "GONE", "DISPLAY-X", 0, Phase::allocated, sources);
    store->save({returning, committed, lost});
    auto controller = make();
    // The target "OLD" matches no real desktop and the sources are empty, so a transfer that was
    // rebuilt cannot be mistaken for one that was kept.
    Transfer earlier{
        {}, {"OLD", 1}, false, {{identity(windowTitled("Main")), CGRectMake(0, 0, 1, 1), false}}};
    controller->setPendingTransfer(returning.origin, earlier);
    controller->setPendingTransfer(committed.origin, earlier);
    controller->setPendingTransfer(lost.origin, earlier);
    controller->reconcileMigrations();

    // The third value is true for this returning entry although the earlier transfer had false;
    // the allocated entry at the end gets false. It follows the phase, not the earlier transfer.
    Transfer rebuilt{{{"B1", spaceID("B1")}, {"space-id:" + std::to_string(unnamed), unnamed}},
                     {"A2", spaceID("A2")},
                     true,
                     earlier.windows};
    EXPECT_EQ(controller->pendingTransfers().at(returning.origin), rebuilt);
    // A finished move, and an entry whose desktop is nowhere, keep what they had.
    EXPECT_EQ(controller->pendingTransfers().at(committed.origin), earlier);
    EXPECT_EQ(controller->pendingTransfers().at(lost.origin), earlier);
    // The ledger's own record of the sources is not touched.
    EXPECT_EQ(controller->migrations()[0].transferSources, sources);

    // An allocated entry without an earlier transfer gets one with no windows.
    store->save({entry("O4", "A2", "DISPLAY-A", 1, Phase::allocated)});
    auto fresh = make();
    fresh->reconcileMigrations();
    ASSERT_EQ(fresh->pendingTransfers().size(), 1u);
    EXPECT_EQ(fresh->pendingTransfers().begin()->second, (Transfer{{}, {"A2", spaceID("A2")}, false, {}}));
}

TEST_F(SpaceContinuityController, AFailedSnapshotChangesNothing) {
    // The entry is out of date on purpose: a run that got through would move it to DISPLAY-B, so
    // finding DISPLAY-A afterwards proves that nothing was applied.
    store->save({entry("O1", "B1", "DISPLAY-A", 5, Phase::committed)});
    auto before = fileText(url);
    auto controller = make();
    // Switched off after make(), so that loading succeeds and it is the snapshot in
    // reconcileMigrations() that fails.
    machine->setDisplaysHaveSeparateSpaces(false);
    EXPECT_EQ(errorOf([&] { controller->reconcileMigrations(); }), SpaceContinuityError::unavailable());
    EXPECT_EQ(controller->migrations()[0].targetDisplayIdentifier, "DISPLAY-A");
    EXPECT_EQ(fileText(url), before);
}

// MARK: - Display locks

TEST_F(SpaceContinuityController, ASecondOperationOnALockedDisplayFailsAtOnce) {
    // A display that is already locked is refused at once, without waiting for its turn. The
    // second argument of withDisplayLock marks the operation as a restore, which is tracked apart
    // from the lock itself.
    auto controller = make();
    run([&]() -> Task<void> {
        auto restore = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await controller->withDisplayLock("DISPLAY-A", true, [&]() -> Task<void> {
                co_await Concurrency::sleep(Concurrency::seconds(1));
            });
        });
        // Gives the spawned task time to start and take the lock; the checks below need it to be
        // held.
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_TRUE(controller->isRestoring());
        EXPECT_EQ(controller->lockedDisplayIdentifiers(), std::set<std::string>{"DISPLAY-A"});

        auto start = Concurrency::ContinuousClock::now();
        // Shows that a refused operation's body is not even started.
        bool ran = false;
        std::optional<SpaceContinuityError> refused;
        try {
            co_await controller->withDisplayLock("DISPLAY-A", false, [&]() -> Task<void> {
                ran = true;
                co_return;
            });
        } catch (const SpaceContinuityError& error) {
            refused = error;
        }
        EXPECT_EQ(refused, SpaceContinuityError::operationInProgress());
        EXPECT_FALSE(ran);
        // Exact equality is possible because the test clock moves on only while tasks sleep. Any
        // wait for the lock would show.
        EXPECT_EQ(Concurrency::ContinuousClock::now(), start);
        // The running operation is not disturbed, and another display is free.
        EXPECT_EQ(controller->lockedDisplayIdentifiers(), std::set<std::string>{"DISPLAY-A"});
        // Passes on the body's result. DISPLAY-B counts as locked but not as restoring, because
        // its flag is false.
        auto value = co_await controller->withDisplayLock("DISPLAY-B", false, [&]() -> Task<int> {
            EXPECT_EQ(controller->lockedDisplayIdentifiers(),
                      (std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}));
            EXPECT_EQ(controller->restoringDisplayIdentifiers(), std::set<std::string>{"DISPLAY-A"});
            co_return 7;
        });
        EXPECT_EQ(value, 7);
        co_await restore.value();
        // The restore began at 0 ms and holds its lock for 1000 ms, and start was taken at 100 ms,
        // which leaves exactly 900. A longer time would mean that the refused call had delayed it.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(900));
    });
    EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty());
    EXPECT_FALSE(controller->isRestoring());
}

TEST_F(SpaceContinuityController, LocksAreReleasedOnEveryPath) {
    // One controller serves all three cases, so a lock left behind by one of them would also be in
    // the way of the next.
    auto controller = make();
    struct Case {
        const char* name;
        bool cancel;
        bool fail;
    };
    for (const auto& entry : std::vector<Case>{
             {"success", false, false}, {"error", false, true}, {"cancellation", true, false}}) {
        run([&]() -> Task<void> {
            auto operation = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
                co_await controller->withDisplayLock("DISPLAY-B", true, [&]() -> Task<void> {
                    co_await Concurrency::sleep(Concurrency::milliseconds(500));
                    if (entry.fail) {
                        throw SpaceContinuityError::verificationTimedOut();
                    }
                });
            });
            // At 100 ms the body is in the middle of its 500 ms sleep, so the cancellation arrives
            // while the lock is held; isRestoring() confirms that first.
            if (entry.cancel) {
                co_await Concurrency::sleep(Concurrency::milliseconds(100));
                EXPECT_TRUE(controller->isRestoring());
                operation.cancel();
            }
            // Two of the three cases end with an error. It is swallowed because only the state of
            // the locks matters here, and letting it out would end the test before the checks.
            try {
                co_await operation.value();
            } catch (...) {
            }
        });
        EXPECT_TRUE(controller->lockedDisplayIdentifiers().empty()) << entry.name;
        EXPECT_TRUE(controller->restoringDisplayIdentifiers().empty()) << entry.name;
    }
}

} // namespace SpaceContinuityControllerTests
