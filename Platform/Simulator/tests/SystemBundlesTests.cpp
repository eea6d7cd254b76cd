/*
 * Looks up the system glyph bundle by identifier while a simulated machine is installed, and
 * checks that tests can hide it, delay it or alter its files. Each test installs its machine
 * first, because the static Bundle lookup takes no machine and is answered by the installed one.
 * The machine's systemBundles() both steers those answers and counts the lookups per identifier.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <string>

namespace SystemBundlesTests {

namespace {

constexpr const char* glyphBundleID = "com.apple.CoreGlyphs";
const char* const glyphBundleLists[] = {"categories", "symbol_order", "name_availability", "symbol_search",
                                        "symbol_categories"};

} // namespace

TEST(SystemBundles, TheGlyphBundleIsFoundByIdentifierWithItsFiveLists) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installed(machine);
    auto bundle = Foundation::Bundle::withIdentifier(glyphBundleID);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), glyphBundleID);
    for (const char* list : glyphBundleLists) {
        auto path = bundle->pathForResource(list, "plist");
        ASSERT_TRUE(path) << list;
        // A binary property list starts with these eight bytes, so this checks the file's format
        // as well as its presence.
        EXPECT_EQ(Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(*path)).view().substr(0, 8), "bplist00")
            << list;
    }
    EXPECT_FALSE(Foundation::Bundle::withIdentifier("com.example.NoSuchBundle"));
    // The failed lookup of the other identifier is not counted here.
    EXPECT_EQ(machine->systemBundles().lookupCount(glyphBundleID), 1u);
}

TEST(SystemBundles, TestsMakeTheGlyphBundleAbsentOrPresentFromALaterLookup) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installed(machine);
    auto& bundles = machine->systemBundles();

    bundles.setGlyphBundlePresent(false);
    EXPECT_FALSE(Foundation::Bundle::withIdentifier(glyphBundleID));
    EXPECT_FALSE(Foundation::Bundle::withIdentifier(glyphBundleID));

    // Counting goes on from the lookups made so far: the fourth lookup is the first to find it.
    bundles.setGlyphBundlePresentFromLookup(4);
    // Two lookups have already missed, so this is the third and still misses; the next is the
    // fourth and succeeds.
    EXPECT_FALSE(Foundation::Bundle::withIdentifier(glyphBundleID));
    EXPECT_TRUE(Foundation::Bundle::withIdentifier(glyphBundleID));
    EXPECT_TRUE(Foundation::Bundle::withIdentifier(glyphBundleID));
    // Misses count as well as hits: two before the change and three after it.
    EXPECT_EQ(bundles.lookupCount(glyphBundleID), 5u);
}

TEST(SystemBundles, AFileOfTheGlyphBundleCanBeMissingOrGarbled) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installed(machine);
    auto& bundles = machine->systemBundles();
    // Both changes are made before the bundle is looked up. A removed file yields no path, while a
    // replaced one keeps its path and gives the new bytes.
    bundles.removeGlyphBundleResource("symbol_order.plist");
    bundles.replaceGlyphBundleResource("categories.plist", Foundation::Data("not a list"));

    auto bundle = Foundation::Bundle::withIdentifier(glyphBundleID);
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->pathForResource("symbol_order", "plist"));
    auto categories = bundle->pathForResource("categories", "plist");
    ASSERT_TRUE(categories);
    EXPECT_EQ(Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(*categories)).toString(), "not a list");
    // Lists that were not touched are still there in the changed copy.
    EXPECT_TRUE(bundle->pathForResource("name_availability", "plist"));
    // The changed copy lives on the machine's own disk.
    EXPECT_EQ(bundle->bundlePath().rfind(machine->root().path(), 0), 0u);

    bundles.restoreGlyphBundle();
    // The bundle is looked up afresh after the restore, rather than asking the object obtained
    // earlier.
    auto restored = Foundation::Bundle::withIdentifier(glyphBundleID);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->pathForResource("symbol_order", "plist"));
}

} // namespace SystemBundlesTests
