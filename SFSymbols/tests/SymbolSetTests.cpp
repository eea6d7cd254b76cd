/*
 * Checks the shipped symbol lists against the glyph set, on a simulated Mac that lives as long as
 * the test that declares it. Both tests load the catalogue through one helper, which reads the
 * bundle's lists under the system version set at that moment. The first test looks at the
 * catalogue itself on the default system: unique ids, a glyph per symbol, filled categories. The
 * second repeats the load under three system versions and looks up the names the views draw.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Symbols/SymbolSet.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace SymbolSetTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Catalog = SFSymbols::SFSymbols;

// Every symbol name the product's views draw.
const char* const namesOurViewsDraw[] = {
    // The symbol picker.
    "magnifyingglass", "xmark.circle.fill", "exclamationmark.triangle.fill", "tortoise", "square.grid.2x2", "ellipsis",
    "checkmark",
    // Stash, menus, settings, onboarding, the profile editor, the restore overlay and the colour picker.
    "tray.full.fill", "tray.and.arrow.down", "tray.full", "note.text", "pin.fill", "xmark", "plus", "gearshape",
    "trash", "rectangle.3.group", "plus.circle.dashed", "square.stack.3d.up", "square.stack.3d.up.slash",
    "square.stack.3d.down.right.fill", "squares.leading.rectangle", "display.2", "lock.shield", "info.circle",
    "hand.point.up.braille.fill", "gearshape.2.fill", "envelope.fill", "arrow.triangle.2.circlepath", "globe", "link",
    "arrow.left", "arrow.right", "arrow.up", "arrow.clockwise", "arrow.counterclockwise", "arrow.uturn.backward",
    "chevron.up", "chevron.down", "chevron.left", "chevron.right", "circle.lefthalf.filled", "sun.max", "moon",
    "minus", "minus.circle", "minus.circle.fill", "checkmark.circle", "checkmark.circle.fill", "xmark.circle",
    "exclamationmark.circle", "questionmark.circle", "folder", "macwindow", "keyboard", "doc.on.doc",
    "slider.horizontal.3", "square.and.arrow.up", "square.and.arrow.down", "square.and.arrow.down.on.square",
    "square.and.arrow.up.trianglebadge.exclamationmark.fill", "square.badge.plus", "inset.filled.lefthalf.rectangle",
    "app.background.dotted", "app.dashed", "app.fill", "play.fill", "play.circle", "pause.fill", "eyedropper",
};

// Runs the asynchronous load to its end on the test runtime, so the tests can stay plain
// synchronous functions. Nothing is kept between calls: a new reader and provider are made each
// time, which lets the version loop below see a catalogue built for its own system.
Catalog shippedCatalog() {
    return TestRuntime::run([]() -> Task<Catalog> {
        SFSymbols::CoreGlyphsPlistReader reader{std::make_shared<SFSymbols::BundleCoreGlyphsDataProvider>()};
        auto building = Catalog::load(std::move(reader));
        co_return co_await std::move(building);
    });
}

} // namespace

TEST(SymbolSet, TheShippedListsDecodeIntoABrowsableCatalogue) {
    SymbolTestSupport::GlyphMac mac;
    auto catalog = shippedCatalog();
    // These bounds are floors, not exact counts: lists that grow still pass, while a decode that
    // loses most entries fails.
    EXPECT_GT(catalog.symbols.size(), 1000u);
    EXPECT_GE(catalog.categories.size(), 20u);
    std::set<std::string> ids;
    for (const auto& symbol : catalog.symbols) {
        EXPECT_EQ(symbol.id, symbol.name);
        // The insert reports false in its second part when the id is already there, so a duplicate
        // fails here. The filled set then serves the icon check below.
        EXPECT_TRUE(ids.insert(symbol.id).second) << symbol.id;
        EXPECT_TRUE(Symbols::SymbolSet::shared().contains(symbol.name)) << symbol.name << " has no glyph";
    }
    for (const auto& category : catalog.categories) {
        EXPECT_FALSE(category.symbols.empty()) << category.key;
        EXPECT_TRUE(ids.count(category.icon.name)) << category.key;
    }
    // The newest release is not on the default system: the catalogue is smaller than the set.
    EXPECT_LT(catalog.symbols.size(), Symbols::SymbolSet::shared().count());
}

TEST(SymbolSet, EveryNameOurViewsDrawAndEveryCategoryIconHasAGlyphOnEverySystemWeRunOn) {
    SymbolTestSupport::GlyphMac mac;
    for (Foundation::OperatingSystemVersion system : {Foundation::OperatingSystemVersion{14, 0, 0},
                                                      Foundation::OperatingSystemVersion{15, 0, 0},
                                                      Foundation::OperatingSystemVersion{26, 0, 0}}) {
        // Declared inside the loop body and before the load: the catalogue depends on the version
        // in force, and the destructor puts the former version back before the next pass sets its
        // own.
        SymbolTestSupport::SystemVersionScope version(system);
        auto catalog = shippedCatalog();
        std::set<std::string> available;
        for (const auto& symbol : catalog.symbols) {
            available.insert(symbol.name);
        }
        for (const char* name : namesOurViewsDraw) {
            // The two checks differ: the set holds glyphs whatever the system, while the catalogue
            // lists what the system offers. A name first released with 15 would pass this line on
            // 14 and fail the next one.
            EXPECT_TRUE(Symbols::SymbolSet::shared().contains(name)) << name;
            EXPECT_TRUE(available.count(name)) << name << " on " << system.majorVersion;
        }
        for (const auto& category : catalog.categories) {
            EXPECT_TRUE(Symbols::SymbolSet::shared().contains(category.icon.name)) << category.key;
        }
        auto strip = SFSymbols::SFSymbolCategory::pickerCategories(catalog.categories);
        EXPECT_GE(strip.size(), 20u) << "on " << system.majorVersion;
    }
}

} // namespace SymbolSetTests
