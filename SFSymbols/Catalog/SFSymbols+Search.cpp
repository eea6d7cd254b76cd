#include "SFSymbols/Catalog/SFSymbols.hpp"

#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"

#include <algorithm>

namespace SFSymbols {
namespace {

bool isSearchCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The name's pieces: split at every full stop, empty pieces dropped, each normalised.
std::vector<std::string> normalizedPieces(std::string_view name) {
    std::vector<std::string> pieces;
    while (!name.empty()) {
        auto stop = name.find('.');
        auto piece = name.substr(0, stop);
        if (!piece.empty()) {
            pieces.push_back(SFSymbols::normalizedSearchText(piece));
        }
        if (stop == std::string_view::npos) {
            break;
        }
        name.remove_prefix(stop + 1);
    }
    return pieces;
}

// Characters of a name, counted as Unicode scalars.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A symbol the catalogue made carries its search text; any other is normalised here.
std::optional<std::int64_t> rankOf(const SFSymbol& symbol, std::string_view query) {
    if (symbol.searchText) {
        return SFSymbols::searchRank(*symbol.searchText, query);
    }
    return SFSymbols::searchRank(SFSymbols::makeSearchText(symbol.name, symbol.searchTerms), query);
}

bool passes(const SFSymbol& symbol, const SFSymbolCategoryFilter& filter) {
    const auto* category = filter.categoryValue();
    return category == nullptr ||
           std::find(symbol.categories.begin(), symbol.categories.end(), category->key) != symbol.categories.end();
}

// The order of hits, with the localized order of names made once for a whole sort.
bool hitBefore(const SFSymbols::SearchResult& a, const SFSymbols::SearchResult& b,
               const Foundation::LocalizedStandardOrder& localizedOrder) {
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    bool byTerm = a.rank == 4 || a.rank == 5 || a.rank == 8;
    if (!byTerm) {
        const auto& nameA = a.symbol.name;
        const auto& nameB = b.symbol.name;
        auto lengthA = characterCount(nameA);
        auto lengthB = characterCount(nameB);
        if (lengthA != lengthB) {
            return lengthA < lengthB;
        }
        if (nameA != nameB) {
            auto order = localizedOrder.compare(nameA, nameB);
            if (order != Foundation::ComparisonResult::orderedSame) {
                return order == Foundation::ComparisonResult::orderedAscending;
            }
        }
    }
    return a.originalIndex < b.originalIndex;
}

void sortHits(std::vector<SFSymbols::SearchResult>& hits) {
    if (hits.size() < 2) {
        return;
    }
    Foundation::LocalizedStandardOrder localizedOrder(Foundation::Locale::current());
    std::sort(hits.begin(), hits.end(), [&](const SFSymbols::SearchResult& a, const SFSymbols::SearchResult& b) {
        return hitBefore(a, b, localizedOrder);
    });
}

} // namespace

bool operator<(const SFSymbols::SearchResult& a, const SFSymbols::SearchResult& b) {
    return hitBefore(a, b, Foundation::LocalizedStandardOrder(Foundation::Locale::current()));
}

const std::string& SFSymbols::searchCharacters() {
    static const std::string characters = "abcdefghijklmnopqrstuvwxyz0123456789";
    return characters;
}

std::string SFSymbols::normalizedSearchText(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string lowered;
    if (ascii) {
        lowered.reserve(text.size());
        for (char c : text) {
            lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    } else {
        // The full mapping, without a locale's rules: "İ" lowers to "i" and a combining dot, "K" (Kelvin) to "k".
        lowered = Foundation::lowercased(text, Foundation::Locale(""));
    }
    std::string normalized;
    normalized.reserve(lowered.size());
    for (char c : lowered) {
        if (isSearchCharacter(static_cast<unsigned char>(c))) {
            normalized.push_back(c);
        }
    }
    return normalized;
}

bool SFSymbols::isSearchQuery(std::string_view query) {
    return !normalizedSearchText(query).empty();
}

bool SFSymbols::nameHasSearchPrefix(std::string_view query, std::string_view name) {
    auto normalizedQuery = normalizedSearchText(query);
    return !normalizedQuery.empty() && startsWith(normalizedSearchText(name), normalizedQuery);
}

std::optional<std::size_t> SFSymbols::leadingComponentDepth(std::string_view name, std::string_view query) {
    auto pieces = normalizedPieces(name);
    if (pieces.size() < 2 || pieces.front() != query) {
        return std::nullopt;
    }
    return pieces.size() - 1;
}

std::vector<std::string> SFSymbols::trailingComponents(std::string_view name) {
    auto pieces = normalizedPieces(name);
    if (pieces.size() < 2) {
        return {};
    }
    return {pieces.begin() + 1, pieces.end()};
}

SFSymbolSearchText SFSymbols::makeSearchText(std::string_view name, const std::vector<std::string>& searchTerms) {
    SFSymbolSearchText text{normalizedSearchText(name), normalizedPieces(name), {}};
    text.searchTerms.reserve(searchTerms.size());
    for (const auto& term : searchTerms) {
        text.searchTerms.push_back(normalizedSearchText(term));
    }
    return text;
}

std::optional<std::int64_t> SFSymbols::searchRank(const SFSymbolSearchText& text, std::string_view query) {
    const auto& name = text.name;
    const auto& pieces = text.namePieces;
    if (name == query) {
        return 0;
    }
    // Ranks 1 and 2 need a first piece equal to the query, which the name then begins with.
    if (startsWith(name, query)) {
        if (pieces.size() >= 2 && pieces.front() == query) {
            return pieces.size() == 2 ? 1 : 2;
        }
        return 3;
    }
    const auto& terms = text.searchTerms;
    for (const auto& term : terms) {
        if (term == query) {
            return 4;
        }
    }
    for (const auto& term : terms) {
        if (startsWith(term, query)) {
            return 5;
        }
    }
    if (contains(name, query)) {
        for (std::size_t index = 1; index < pieces.size(); ++index) {
            if (pieces[index] == query) {
                return 6;
            }
        }
        return 7;
    }
    for (const auto& term : terms) {
        if (contains(term, query)) {
            return 8;
        }
    }
    return std::nullopt;
}

std::vector<SFSymbols::SearchResult> SFSymbols::searchResults(std::string_view query,
                                                             const SFSymbolCategoryFilter& categoryFilter,
                                                             const std::vector<SFSymbol>& symbols) {
    auto normalizedQuery = normalizedSearchText(query);
    std::vector<SearchResult> hits;
    if (normalizedQuery.empty()) {
        return hits;
    }
    std::int64_t index = 0;
    for (const auto& symbol : symbols) {
        if (!passes(symbol, categoryFilter)) {
            continue;
        }
        auto rank = rankOf(symbol, normalizedQuery);
        if (rank) {
            hits.push_back(SearchResult{symbol, *rank, index});
        }
        ++index;
    }
    sortHits(hits);
    return hits;
}

std::vector<SFSymbols::SearchResult> SFSymbols::narrowedResults(std::string_view query,
                                                               const std::vector<SearchResult>& earlierHits) {
    auto normalizedQuery = normalizedSearchText(query);
    std::vector<SearchResult> hits;
    if (normalizedQuery.empty()) {
        return hits;
    }
    for (const auto& hit : earlierHits) {
        const auto& symbol = hit.symbol;
        auto rank = rankOf(symbol, normalizedQuery);
        if (rank) {
            hits.push_back(SearchResult{symbol, *rank, hit.originalIndex});
        }
    }
    sortHits(hits);
    return hits;
}

std::vector<SFSymbol> SFSymbols::search(std::string_view query, const SFSymbolCategoryFilter& categoryFilter,
                                        std::optional<std::size_t> limit, const std::vector<SFSymbol>& symbols) {
    std::vector<SFSymbol> found;
    std::size_t most = limit.value_or(symbols.size());
    if (!isSearchQuery(query)) {
        for (const auto& symbol : symbols) {
            if (found.size() >= most) {
                break;
            }
            if (passes(symbol, categoryFilter)) {
                found.push_back(symbol);
            }
        }
        return found;
    }
    auto hits = searchResults(query, categoryFilter, symbols);
    for (std::size_t index = 0; index < hits.size() && index < most; ++index) {
        found.push_back(std::move(hits[index].symbol));
    }
    return found;
}

} // namespace SFSymbols
