/*
 * Checks where the ledger store puts its JSON file, what it writes there and what is left when a
 * write fails. The tests that save take a folder of their own, act through a DesktopMigrationStore
 * and then compare the raw file text and the names in the folder, so a result is judged by what is
 * on disk. One test also builds a controller over the same URL to show that loading sees the same
 * entries.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "SpaceContinuity/SpaceContinuityController.hpp"
#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"
#include "SpaceContinuity/tests/LedgerFiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace DesktopMigrationStoreTests {

using namespace SpaceContinuity;
using namespace SpaceContinuityTesting;

namespace {

// One entry is planned, with no desktop and no transfer sources; the other is allocated and has
// both, so a round trip covers empty and filled fields. Every call makes new UUIDs, so a test that
// compares entries has to keep the vector it saved instead of calling again.
std::vector<DesktopMigration> twoEntries() {
    return {
        DesktopMigration{Foundation::UUID(),
                         DesktopOrigin{"DISPLAY-A", "SPACE-A2", 1},
                         "",
                         "DISPLAY-B",
                         3,
                         DesktopMigration::Phase::planned,
                         {}},
        DesktopMigration{Foundation::UUID(),
                         DesktopOrigin{"DISPLAY-A", "SPACE-A3", 2},
                         "SPACE-B4",
                         "DISPLAY-B",
                         4,
                         DesktopMigration::Phase::allocated,
                         {{"DISPLAY-B", "SPACE-B5", 5}}},
    };
}

} // namespace

TEST(DesktopMigrationStore, DefaultPlaceIsTheBundlesFolderInApplicationSupport) {
    // XDG_DATA_HOME has to be set for the test run, because its value is the root the default path
    // is compared with.
    auto support = std::string(std::getenv("XDG_DATA_HOME"));
    auto identifier = Foundation::Bundle::main().bundleIdentifier();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(DesktopMigrationStore().url().path(), support + "/" + *identifier + "/desktop-migrations.json");

    // Passing a base makes these results independent of the environment. No identifier and an
    // empty one both fall back to the Deskloom folder; any other identifier names the folder
    // itself.
    auto base = Foundation::URL::fileURLWithPath("/data/support", true);
    EXPECT_EQ(DesktopMigrationStore::defaultURL(std::nullopt, base).path(),
              "/data/support/Deskloom/desktop-migrations.json");
    EXPECT_EQ(DesktopMigrationStore::defaultURL(std::string(), base).path(),
              "/data/support/Deskloom/desktop-migrations.json");
    EXPECT_EQ(DesktopMigrationStore::defaultURL(std::string("com.example.app"), base).path(),
              "/data/support/com.example.app/desktop-migrations.json");
    // Making a store touches nothing on disk.
    auto url = makeTestFolder("untouched").appendingPathComponent("deep/desktop-migrations.json");
    DesktopMigrationStore store(url);
    // The parent is checked, not just the file, so a constructor that created folders early would
    // be caught.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(url.path()).parent_path()));
}

TEST(DesktopMigrationStore, SavesMakeTheFolderAndWriteOneCompactLine) {
    auto url = ledgerURL("compact");
    DesktopMigrationStore store(url);
    // ledgerURL only names the Deskloom folder, so this save has to create it. An empty ledger is
    // still written, as an empty array.
    store.save({});
    EXPECT_EQ(fileText(url), "[]");

    auto entries = twoEntries();
    store.save(entries);
    auto text = fileText(url);
    ASSERT_TRUE(text);
    // No string in the two entries contains whitespace, so any that is found comes from the JSON
    // formatting.
    EXPECT_EQ(text->find_first_of(" \n\t"), std::string::npos) << *text;
    EXPECT_EQ(text->front(), '[');
    EXPECT_EQ(Foundation::JSONDecoder().decode<std::vector<DesktopMigration>>(*text), entries);
    // Nothing but the ledger is left in the folder.
    EXPECT_EQ(folderNames(url.deletingLastPathComponent()), std::set<std::string>{"desktop-migrations.json"});
}

TEST(DesktopMigrationStore, AFailedSaveLeavesTheOldFileByteForByte) {
    auto url = ledgerURL("failing");
    DesktopMigrationStore store(url);
    store.save(twoEntries());
    auto before = fileText(url);
    ASSERT_TRUE(before);
    std::vector<DesktopMigration> longer = twoEntries();
    for (int i = 0; i < 20; ++i) {
        // This gives 22 entries in all, far more than the 16 spare bytes allowed below can hold.
        longer.push_back(twoEntries().back());
    }
    // Flushed before the limit exists, so that log lines waiting to be written do not run into it.
    CoreSupport::Logger::flush();
    {
        // The new ledger does not fit: its write stops partway, as on a full disk.
        FileSizeLimit limit(before->size() + 16);
        EXPECT_THROW(store.save(longer), Foundation::CocoaError);
    }
    EXPECT_EQ(fileText(url), before);
    // A partly written temporary file would show up here as a second name.
    EXPECT_EQ(folderNames(url.deletingLastPathComponent()), std::set<std::string>{"desktop-migrations.json"});

    // A file where the folder should be: nothing is written.
    auto blocked = makeTestFolder("blocked");
    writeFile(blocked.appendingPathComponent("Deskloom"), "in the way");
    DesktopMigrationStore blockedStore(blocked.appendingPathComponent("Deskloom/desktop-migrations.json"));
    EXPECT_THROW(blockedStore.save({}), Foundation::CocoaError);
    EXPECT_EQ(fileText(blocked.appendingPathComponent("Deskloom")), "in the way");
}

TEST(DesktopMigrationStore, AStrayTemporaryFileIsIgnored) {
    auto url = ledgerURL("stray");
    DesktopMigrationStore store(url);
    auto stray = url.deletingLastPathComponent().appendingPathComponent(
        ".desktop-migrations.json.tmp-0123456789abcdef");
    // The text is cut off in the middle of an object, so decoding it in place of the ledger would
    // fail.
    writeFile(stray, "[{\"id\":");
    auto entries = twoEntries();
    store.save(entries);
    EXPECT_EQ(Foundation::JSONDecoder().decode<std::vector<DesktopMigration>>(*fileText(url)), entries);
    // The save neither reuses nor removes a temporary file that it did not make.
    EXPECT_EQ(fileText(stray), "[{\"id\":");
    // A crash's leftover is not the ledger: loading reads the ledger alone.
    SpaceContinuity::SpaceContinuityController controller(nullptr, std::make_shared<DesktopMigrationStore>(url));
    EXPECT_EQ(controller.migrations(), entries);
    EXPECT_FALSE(controller.ledgerLoadError());
}

TEST(DesktopMigrationStore, UnreadableBytesAreKeptUnderANameOfTheirOwn) {
    auto url = ledgerURL("copies");
    DesktopMigrationStore store(url);
    auto folder = url.deletingLastPathComponent();
    writeFile(folder.appendingPathComponent("desktop-migrations.unreadable.json"), "an earlier copy");

    // The plain name is taken by different bytes, so the copy moves on to the name ending in -2
    // and the earlier one survives.
    auto first = store.keepUnreadableCopy(Foundation::Data(std::string_view("{}")));
    EXPECT_EQ(first.lastPathComponent(), "desktop-migrations.unreadable-2.json");
    EXPECT_EQ(fileText(first), "{}");
    EXPECT_EQ(fileText(folder.appendingPathComponent("desktop-migrations.unreadable.json")),
              "an earlier copy");
    // The same bytes again are already kept; other bytes get the next name.
    EXPECT_EQ(store.keepUnreadableCopy(Foundation::Data(std::string_view("{}"))), first);
    // The plain name and -2 both hold other bytes by now, which makes -3 the first free name.
    auto second = store.keepUnreadableCopy(Foundation::Data(std::string_view("[1")));
    EXPECT_EQ(second.lastPathComponent(), "desktop-migrations.unreadable-3.json");
    EXPECT_EQ(fileText(second), "[1");
}

} // namespace DesktopMigrationStoreTests
