/*
 * Checks the search rules and the building of the catalogue that they run on. Text is normalised
 * first, a symbol is then ranked by how its name or terms match, and the hits are sorted by that
 * rank. Narrowing earlier hits and searching with prepared text are shortcuts, so they are
 * compared with a plain full search. The build tests feed small made-up lists through a reader and
 * look at order, availability, categories and the handling of a failed read.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace SFSymbolsSearchTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using SFSymbols::SFSymbol;
using SFSymbols::SFSymbolCategoryFilter;
using Catalog = SFSymbols::SFSymbols;

// The name serves as the id too. Terms come before keys, since ranking looks at names and terms
// and only filters look at keys.
SFSymbol searchSymbol(const std::string& name, std::vector<std::string> terms = {}, std::vector<std::string> keys = {}) {
    return SFSymbol{name, name, std::move(terms), std::move(keys)};
}

std::vector<std::string> searchNames(const std::vector<SFSymbol>& symbols) {
    std::vector<std::string> names;
    for (const auto& symbol : symbols) {
        names.push_back(symbol.name);
    }
    return names;
}

std::vector<std::string> builtKeys(const Catalog& catalog) {
    std::vector<std::string> keys;
    for (const auto& category : catalog.categories) {
        keys.push_back(category.key);
    }
    return keys;
}

// Runs one whole build to its end. An exception from the build is not caught here, so it fails the
// calling test.
Catalog buildFrom(std::shared_ptr<SymbolTestSupport::ListProvider> provider) {
    return TestRuntime::run([provider]() -> Task<Catalog> {
        SFSymbols::CoreGlyphsPlistReader reader{provider};
        auto building = Catalog::load(std::move(reader));
        co_return co_await std::move(building);
    });
}

} // namespace

TEST(SFSymbols, NormalisingKeepsOnlyLowerCaseLettersAndDigits) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Lower-casing comes before the filter and covers more than ASCII: the Kelvin sign U+212A
    // becomes "k", and "İ" leaves an "i". Accented letters are not folded to their base letter but
    // dropped, so "Ärger 2x2" gives "rger2x2".
    const Case cases[] = {
        {"Star.Fill", "starfill"}, {"STAR-FILL", "starfill"}, {"star fill", "starfill"},
        {"  ", ""},                {".-.", ""},              {"é", ""},
        {"Ärger 2x2", "rger2x2"},  {"İ", "i"},               {"\u212A", "k"},
        {"星", ""},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(Catalog::normalizedSearchText(sample.text), sample.normalized) << sample.text;
    }
    EXPECT_EQ(Catalog::searchCharacters(), "abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_FALSE(Catalog::isSearchQuery(" - "));
    EXPECT_TRUE(Catalog::isSearchQuery("a"));
    // The name is normalised before comparing, so "S.T.A.R" reads as "star". An empty prefix is
    // refused, although every string formally starts with one.
    EXPECT_TRUE(Catalog::nameHasSearchPrefix("st", "S.T.A.R"));
    EXPECT_FALSE(Catalog::nameHasSearchPrefix("", "star"));
    EXPECT_FALSE(Catalog::nameHasSearchPrefix("sta", "st"));
}

TEST(SFSymbols, RanksFollowTheFirstConditionThatHolds) {
    struct Case {
        SFSymbol symbol;
        std::optional<std::int64_t> rank;
    };
    // All ranks are for the query "star", best first. Many symbols meet several conditions and
    // take the lowest number: star.fill also starts with and contains "star", yet gets 1 for its
    // leading component. Ranks 4, 5 and 8 come from terms (equal, prefix, contained), the others
    // from the name. A symbol that matches nowhere has no rank, which differs from a bad rank
    // because it is left out of the hits.
    const Case cases[] = {
        {searchSymbol("star"), 0},
        {searchSymbol("star.fill"), 1},
        {searchSymbol("star.circle.fill"), 2},
        {searchSymbol("starfish"), 3},
        {searchSymbol("sparkle", {"Star"}), 4},
        {searchSymbol("sparkle", {"stars"}), 5},
        {searchSymbol("text.badge.star"), 6},
        {searchSymbol("superstar"), 7},
        {searchSymbol("guitar", {"rockstar"}), 8},
        {searchSymbol("bolt"), std::nullopt},
        {searchSymbol("bolt", {"lightning"}), std::nullopt},
    };
    for (const auto& sample : cases) {
        const auto& symbol = sample.symbol;
        EXPECT_EQ(Catalog::searchRank(Catalog::makeSearchText(symbol.name, symbol.searchTerms), "star"), sample.rank)
            << symbol.name;
    }
    // The depth counts the components after the leading match: circle and fill make 2. With
    // nothing after it there is no depth, and the exact match is handled by rank 0.
    EXPECT_EQ(Catalog::leadingComponentDepth("star.circle.fill", "star"), 2u);
    EXPECT_EQ(Catalog::leadingComponentDepth("star", "star"), std::nullopt);
    // The first component is dropped, empty ones between two dots are skipped, and the rest are
    // normalised.
    EXPECT_EQ(Catalog::trailingComponents("text..badge.Star"), (std::vector<std::string>{"badge", "star"}));
    EXPECT_TRUE(Catalog::trailingComponents("star").empty());
}

TEST(SFSymbols, HitsComeInRankThenNameOrTermOrder) {
    std::vector<SFSymbol> symbols = {
        searchSymbol("star.square"),  searchSymbol("guitar", {"rockstar"}), searchSymbol("star.slash"),
        searchSymbol("zz.long.name", {"star"}), searchSymbol("star.circle"), searchSymbol("a", {"star"}),
        searchSymbol("star.fill"),    searchSymbol("star"),                 searchSymbol("item10.star"),
        searchSymbol("item2.star"),   searchSymbol("bolt"),
    };
    // Within rank 1 shorter names come first and equal lengths go by name: fill, slash, then
    // circle before square. The two items share rank 6 for their last component, and item2
    // precedes item10.
    EXPECT_EQ(searchNames(Catalog::search("star", SFSymbolCategoryFilter::all(), symbols)),
              (std::vector<std::string>{"star", "star.fill", "star.slash", "star.circle", "star.square",
                                        // Ranks 4 and 8 keep the searched list's order, whatever the names' length.
                                        "zz.long.name", "a", "item2.star", "item10.star", "guitar"}));
    // The same hits for any spelling of the query.
    for (const char* query : {"Star", "s-t-a-r", " STAR "}) {
        EXPECT_EQ(Catalog::search(query, SFSymbolCategoryFilter::all(), symbols),
                  Catalog::search("star", SFSymbolCategoryFilter::all(), symbols))
            << query;
    }
    // The limit cuts the sorted hits and never pads them: ten of the eleven symbols match, as bolt
    // does not, so a limit of 99 gives 10.
    EXPECT_TRUE(Catalog::search("star", SFSymbolCategoryFilter::all(), 0, symbols).empty());
    EXPECT_EQ(Catalog::search("star", SFSymbolCategoryFilter::all(), 2, symbols).size(), 2u);
    EXPECT_EQ(Catalog::search("star", SFSymbolCategoryFilter::all(), 99, symbols).size(), 10u);
}

TEST(SFSymbols, NoQueryGivesTheFilteredListAndAFilterReadsTheSymbolsOwnKeys) {
    std::vector<SFSymbol> symbols = {searchSymbol("b", {}, {"shapes"}), searchSymbol("a", {}, {"home", "shapes"}),
                                     searchSymbol("c", {}, {"home"})};
    auto shapes = SFSymbolCategoryFilter::category(SFSymbols::SFSymbolCategory{"shapes", "shapes", symbols[2], {}});
    // The reverse of the filter above: its list holds all three symbols but none of them carries
    // the key "none". The shapes filter has an empty list and still finds two.
    auto nothing = SFSymbolCategoryFilter::category(SFSymbols::SFSymbolCategory{"none", "none", symbols[2], symbols});
    for (const char* query : {"", "   ", ".-", "é"}) {
        EXPECT_EQ(searchNames(Catalog::search(query, SFSymbolCategoryFilter::all(), symbols)),
                  (std::vector<std::string>{"b", "a", "c"}));
        EXPECT_EQ(searchNames(Catalog::search(query, shapes, symbols)), (std::vector<std::string>{"b", "a"}));
        // The limit applies without a query as well, and the list keeps its given order instead of
        // being sorted.
        EXPECT_EQ(searchNames(Catalog::search(query, SFSymbolCategoryFilter::all(), 1, symbols)),
                  (std::vector<std::string>{"b"}));
        EXPECT_TRUE(Catalog::search(query, nothing, symbols).empty()) << "the category's own list is not used";
    }
}

// Narrowing earlier hits gives exactly the full search, for every prefix of every query over a varied list.
TEST(SFSymbols, NarrowingEarlierHitsGivesExactlyTheFullSearch) {
    std::vector<SFSymbol> symbols;
    // A fixed seed keeps the list the same from run to run, so a failing prefix can be reproduced.
    std::mt19937 random(7);
    const char* pieces[] = {"star", "fill", "circle", "sq", "ta", "rt", "a", "s2", "arrow", "tar"};
    for (int index = 0; index < 400; ++index) {
        std::string name = pieces[random() % 10];
        for (int count = random() % 3; count > 0; --count) {
            name += std::string(".") + pieces[random() % 10];
        }
        // The index makes every name unique, so two symbols cannot be confused when the hits are
        // compared.
        name += std::to_string(index);
        symbols.push_back(searchSymbol(name, {std::string(pieces[random() % 10]) + pieces[random() % 10]}));
    }
    // No single piece contains "tarf"; in a name it is found only across a dot, as when star.fill
    // becomes "starfill". This covers matches that exist only in the joined text.
    for (std::string query : {"star", "arrow", "sta", "tarf"}) {
        auto hits = Catalog::searchResults(query.substr(0, 1), SFSymbolCategoryFilter::all(), symbols);
        for (std::size_t length = 2; length <= query.size(); ++length) {
            auto prefix = query.substr(0, length);
            // Each round narrows the output of the round before, as typing does, so a hit lost for
            // "st" would still be missing for "star". Narrowing has to rank again, because a
            // longer query can change the order of the hits it keeps.
            hits = Catalog::narrowedResults(prefix, hits);
            EXPECT_EQ(hits, Catalog::searchResults(prefix, SFSymbolCategoryFilter::all(), symbols)) << prefix;
        }
    }
}

TEST(SFSymbols, BuildsTheCatalogueInDisplayOrderWithTheCategoriesThatHaveSymbols) {
    SymbolTestSupport::SystemVersionScope system({15, 0, 0});
    SymbolTestSupport::SmallCatalogLists lists;
    lists.add("a", "2019", {"shapes"}, {"letter"});
    lists.add("b", "2019", {"shapes", "home"});
    lists.add("c", "2023");
    // On the pinned system the symbols of 2025 are not available while that of 2023 is, so x and
    // icon.new disappear wherever they are used.
    lists.add("x", "2025", {"home"});
    lists.add("icon.new", "2025", {"shapes"});
    lists.order = {"b", "x", "a", "b"};
    lists.category("shapes", "a");
    lists.category("home", "b");
    lists.category("empty", "a");
    lists.category("future", "icon.new");
    // Its only category is dropped for want of an icon, but the symbol itself stays in the
    // catalogue.
    lists.add("lonely", "2019", {"future"});
    auto catalog = buildFrom(std::make_shared<SymbolTestSupport::ListProvider>(lists.lists()));
    // Listed order first (an unavailable name skipped, a repeated one placed once), then the rest by name.
    EXPECT_EQ(searchNames(catalog.symbols), (std::vector<std::string>{"b", "a", "c", "lonely"}));
    EXPECT_EQ(catalog.symbols[1], (SFSymbol{"a", "a", {"letter"}, {"shapes"}}));
    // "empty" has no symbols and "future"'s icon is not available: both are left out.
    EXPECT_EQ(builtKeys(catalog), (std::vector<std::string>{"shapes", "home"}));
    // Members follow the catalogue's display order, b before a, and not the order in which the
    // lists were filled.
    EXPECT_EQ(searchNames(catalog.categories[0].symbols), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(catalog.categories[1].icon, catalog.symbols[0]);
    EXPECT_EQ(catalog.categories[0].id, "shapes");
}

// Built from the lists or read back from the cache file, the catalogue normalises each symbol once, and a search over
// it finds what a search over the same symbols made by hand finds.
TEST(SFSymbols, TheCatalogueNormalisesEachSymbolOnce) {
    SymbolTestSupport::SystemVersionScope system({15, 0, 0});
    SymbolTestSupport::SmallCatalogLists lists;
    // The names and terms here change under normalising (capitals, an umlaut, a double dot, the
    // Kelvin sign), so text stored without it would differ from the text expected below.
    lists.add("Star.Fill", "2019", {"shapes"}, {"Favorite", "\u00C4RGER 2x"});
    lists.add("text..badge.star", "2019", {"shapes"}, {"label"});
    lists.add("\u212A.star.circle", "2019", {}, {"delete", "2x"});
    lists.add("trash", "2019", {"shapes"}, {"Delete", "bin"});
    lists.category("shapes", "trash");
    auto built = buildFrom(std::make_shared<SymbolTestSupport::ListProvider>(lists.lists()));
    // Goes through the cache's file form in memory, with no disk involved. The search text has to
    // be present after this conversion too.
    auto read = SFSymbols::SFSymbolsCatalogCache::CacheFile(1, "macOS-15.0.0", built).makeCatalog();
    ASSERT_TRUE(read);
    for (const auto* catalog : {&built, &*read}) {
        ASSERT_EQ(catalog->symbols.size(), 4u);
        for (const auto& symbol : catalog->symbols) {
            ASSERT_TRUE(symbol.searchText) << symbol.name;
            EXPECT_EQ(*symbol.searchText, Catalog::makeSearchText(symbol.name, symbol.searchTerms)) << symbol.name;
            if (symbol.name == "\u212A.star.circle") {
                EXPECT_EQ(*symbol.searchText, (SFSymbols::SFSymbolSearchText{"kstarcircle", {"k", "star", "circle"},
                                                                             {"delete", "2x"}}));
            }
        }
        // A category's copy shares its symbol's text.
        const auto& icon = catalog->categories.at(0).icon;
        auto trash = std::find_if(catalog->symbols.begin(), catalog->symbols.end(),
                                  [](const SFSymbol& symbol) { return symbol.name == "trash"; });
        ASSERT_NE(trash, catalog->symbols.end());
        EXPECT_EQ(icon, *trash);
        EXPECT_EQ(icon.searchText, trash->searchText);
        // A copy stripped of its prepared text forces the search to derive it on the spot. Equal
        // results show that the prepared text changes no hit.
        auto byHand = catalog->symbols;
        for (auto& symbol : byHand) {
            symbol.searchText.reset();
        }
        // The queries reach different rules: "rger" starts a term that lost its umlaut, "fill" and
        // "badge" are trailing components, "k" comes from the Kelvin sign, and "zz" finds nothing
        // either way.
        for (const char* query : {"star", "s", "Delete", "k", "rger", "badge", "2x", "fill", "zz"}) {
            EXPECT_EQ(Catalog::searchResults(query, SFSymbolCategoryFilter::all(), catalog->symbols),
                      Catalog::searchResults(query, SFSymbolCategoryFilter::all(), byHand))
                << query;
        }
    }
}

TEST(SFSymbols, AFailingReadFailsTheBuildAfterCancellingTheOthers) {
    SymbolTestSupport::SmallCatalogLists lists;
    lists.add("a", "2019");
    lists.category("shapes", "a");
    auto provider = std::make_shared<SymbolTestSupport::ListProvider>(lists.lists());
    auto failure = std::make_exception_ptr(SFSymbols::BundleCoreGlyphsDataProvider::ReadError::plistNotFound("symbol_search"));
    provider->failWith("symbol_search", failure);
    // The delay keeps this read in flight when the other one fails. Without it there might be
    // nothing left to cancel.
    provider->delay("symbol_categories", Concurrency::seconds(30));
    Darwin::OSLog::Recorder log;
    auto caught = TestRuntime::run([provider]() -> Task<std::exception_ptr> {
        try {
            SFSymbols::CoreGlyphsPlistReader reader{provider};
            auto building = Catalog::load(std::move(reader));
            co_await std::move(building);
        } catch (...) {
            co_return std::current_exception();
        }
        // Reached only if the build succeeds; the null pointer then fails the comparison below.
        co_return nullptr;
    });
    // Two exception pointers are equal only if they refer to the same exception object, so an
    // error that was wrapped or made anew would not pass.
    EXPECT_EQ(caught, failure) << "the reader's error, unchanged";
    EXPECT_EQ(provider->cancelledReads(), 1) << "the slow read was cancelled and awaited";
    auto lines = log.messages("SFSymbols", "error");
    // The failure is logged once, even though a second read ended early because of it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Could not load SF Symbols: The property list 'symbol_search' was not found in the bundle.");
}

} // namespace SFSymbolsSearchTests
