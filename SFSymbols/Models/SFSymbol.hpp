#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SFSymbols {

// A symbol's name and search words in the form a search compares: normalised, the name also split into its pieces.
struct SFSymbolSearchText {
    std::string name;
    // The name's pieces between full stops, empty pieces dropped, each normalised.
    std::vector<std::string> namePieces;
    std::vector<std::string> searchTerms;

    friend bool operator==(const SFSymbolSearchText&, const SFSymbolSearchText&) = default;
};

// One symbol of the catalogue. The catalogue sets `id` to the name, so identities are unique within it.
struct SFSymbol {
    std::string id;
    // Also the name under which the platform draws the symbol image.
    std::string name;
    // Extra words for search; empty when the symbol has none.
    std::vector<std::string> searchTerms;
    // The keys of the categories the symbol belongs to.
    std::vector<std::string> categories;
    // `name` and `searchTerms` as a search compares them, made once when the catalogue makes the symbol and shared
    // by its copies; a symbol made without it is normalised on each search. Derived, so not part of equality or hash.
    std::shared_ptr<const SFSymbolSearchText> searchText = nullptr;

    friend bool operator==(const SFSymbol& a, const SFSymbol& b) {
        return a.id == b.id && a.name == b.name && a.searchTerms == b.searchTerms && a.categories == b.categories;
    }
    std::size_t hashValue() const;
};

// One category of the catalogue; its symbols in catalogue order.
struct SFSymbolCategory {
    std::string id;
    std::string key;
    SFSymbol icon;
    std::vector<SFSymbol> symbols;

    friend bool operator==(const SFSymbolCategory&, const SFSymbolCategory&) = default;
    std::size_t hashValue() const;

    // The strip order of the pickers: "whatsnew" left out, "variable" and "multicolor" moved to the end, the rest in
    // the order given.
    static std::vector<SFSymbolCategory> pickerCategories(const std::vector<SFSymbolCategory>& categories);
};

// What a grid shows: every symbol, or the symbols of one category.
class SFSymbolCategoryFilter {
public:
    static SFSymbolCategoryFilter all() { return SFSymbolCategoryFilter(nullptr); }
    static SFSymbolCategoryFilter category(SFSymbolCategory category) {
        return SFSymbolCategoryFilter(std::make_shared<const SFSymbolCategory>(std::move(category)));
    }

    bool isAll() const { return !category_; }
    // The carried category; null for `all`.
    const SFSymbolCategory* categoryValue() const { return category_.get(); }
    // "all", or "category:" followed by the category's key.
    std::string id() const;

    // Both `all`, or both a category with equal categories.
    friend bool operator==(const SFSymbolCategoryFilter& a, const SFSymbolCategoryFilter& b) {
        return a.category_ == b.category_ || (a.category_ && b.category_ && *a.category_ == *b.category_);
    }
    std::size_t hashValue() const;

private:
    // Shared, so that filters travel to searches without copying the category's symbols.
    explicit SFSymbolCategoryFilter(std::shared_ptr<const SFSymbolCategory> category) : category_(std::move(category)) {}
    std::shared_ptr<const SFSymbolCategory> category_;
};

// Folds one more value into a running hash.
void hashCombine(std::size_t& seed, std::size_t value);

} // namespace SFSymbols

template <> struct std::hash<SFSymbols::SFSymbol> {
    std::size_t operator()(const SFSymbols::SFSymbol& symbol) const noexcept { return symbol.hashValue(); }
};
template <> struct std::hash<SFSymbols::SFSymbolCategory> {
    std::size_t operator()(const SFSymbols::SFSymbolCategory& category) const noexcept { return category.hashValue(); }
};
template <> struct std::hash<SFSymbols::SFSymbolCategoryFilter> {
    std::size_t operator()(const SFSymbols::SFSymbolCategoryFilter& filter) const noexcept { return filter.hashValue(); }
};
