#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsPlistReader.hpp"
#include "SFSymbols/Models/CategoriesPlist.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Models/SymbolOrderPlist.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SFSymbols {

// The symbol catalogue: every system symbol available on the running system, in the system's display order, with
// the system's categories; and the ranked search over it.
struct SFSymbols {
    std::vector<SFSymbol> symbols;
    std::vector<SFSymbolCategory> categories;

    friend bool operator==(const SFSymbols&, const SFSymbols&) = default;

    // One hit of a search. `rank` runs from 0 (best) to 8; `originalIndex` is the symbol's position in the list that
    // was searched, after the category filter.
    struct SearchResult {
        SFSymbol symbol;
        std::int64_t rank = 0;
        std::int64_t originalIndex = 0;

        friend bool operator==(const SearchResult&, const SearchResult&) = default;
        // The order of hits: lower rank first; among hits by search term (ranks 4, 5, 8) the lower position first;
        // among hits by name the shorter name first, then the localized standard order of the names, then the lower
        // position, so the order is total and the same over any list that holds the same hits at the same positions.
        friend bool operator<(const SearchResult& a, const SearchResult& b);
    };

    // The 36 characters a search reads; every other character separates.
    static const std::string& searchCharacters();

    // Builds a new catalogue from the glyph bundle's five lists (through a new caching provider). Fails with the
    // reads' errors, unchanged, after one error line "Could not load SF Symbols: " with the error.
    static Concurrency::Task<SFSymbols> loadFromCoreGlyphs();
    // The same over a given reader (the builder's parts, for tests of other sources).
    static Concurrency::Task<SFSymbols> load(CoreGlyphsPlistReader reader);
    // The shared catalogue cache's load with `loadFromCoreGlyphs` as its builder.
    static Concurrency::Task<SFSymbols> load();

    // The symbols of `symbols` that `categoryFilter` lets through and whose rank for `query` exists, in the order
    // of hits, at most `limit` of them; an empty query gives the filtered list unranked.
    static std::vector<SFSymbol> search(std::string_view query, const SFSymbolCategoryFilter& categoryFilter,
                                        std::optional<std::size_t> limit, const std::vector<SFSymbol>& symbols);
    static std::vector<SFSymbol> search(std::string_view query, const SFSymbolCategoryFilter& categoryFilter,
                                        const std::vector<SFSymbol>& symbols) {
        return search(query, categoryFilter, std::nullopt, symbols);
    }
    // The hits themselves, sorted, positions counted in the filtered list. Nothing for an empty query.
    static std::vector<SearchResult> searchResults(std::string_view query, const SFSymbolCategoryFilter& categoryFilter,
                                                   const std::vector<SFSymbol>& symbols);
    // The hits of `query` among earlier hits, keeping their positions: when `query` extends the earlier query (its
    // normalised text begins with the earlier one's), this is exactly the search of the whole list.
    static std::vector<SearchResult> narrowedResults(std::string_view query, const std::vector<SearchResult>& hits);

    static bool isSearchQuery(std::string_view query);
    static bool nameHasSearchPrefix(std::string_view query, std::string_view name);
    // Lower-cased (full Unicode mapping), then every character other than "a" to "z" and "0" to "9" removed.
    static std::string normalizedSearchText(std::string_view text);

    // The forms of a name and its search words that a search compares.
    static SFSymbolSearchText makeSearchText(std::string_view name, const std::vector<std::string>& searchTerms);
    // The rank of one symbol for a normalised query, or none when it is no hit.
    static std::optional<std::int64_t> searchRank(const SFSymbolSearchText& text, std::string_view query);
    // The number of pieces after the first, when there are at least two and the first equals `query`.
    static std::optional<std::size_t> leadingComponentDepth(std::string_view name, std::string_view query);
    // The normalised pieces after the first; none for a one-piece name.
    static std::vector<std::string> trailingComponents(std::string_view name);

    // A symbol of the catalogue: `id` set to the name, its search text made once.
    static SFSymbol makeSymbol(std::string name, std::vector<std::string> searchTerms, std::vector<std::string> categories);

    // The build's steps.
    static Concurrency::Task<std::vector<SFSymbol>> loadAvailableSymbols(const CoreGlyphsPlistReader& reader);
    static std::vector<SFSymbol> orderedSymbols(const std::vector<SFSymbol>& available, const SymbolOrderPlist& order);
    static std::vector<SFSymbolCategory> makeCategories(const CategoriesPlist& categories,
                                                        const std::vector<SFSymbol>& symbols,
                                                        const std::map<std::string, SFSymbol, std::less<>>& symbolsByName);

    // Subsystem: the main bundle's identifier ("SFSymbols" without one); category "SFSymbols".
    static const Darwin::OSLog& logger();
};

} // namespace SFSymbols
