/*
 * Hashes symbols, categories and filters by folding one field after another into a seed, and
 * orders categories for the pickers. The hashes nest: a filter folds in its category, which folds
 * in its icon and each of its symbols, so the cost grows with the category's size.
 */
#include "SFSymbols/Models/SFSymbol.hpp"

namespace SFSymbols {

void hashCombine(std::size_t& seed, std::size_t value) {
    // The shifted seed makes the result depend on order, and unsigned arithmetic wraps without
    // harm.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

namespace {

void hashTexts(std::size_t& seed, const std::vector<std::string>& texts) {
    // The size goes in first to mark where a list ends: terms {a, b} with no categories then feed
    // a different sequence than terms {a} with category {b}.
    hashCombine(seed, texts.size());
    for (const auto& text : texts) {
        hashCombine(seed, std::hash<std::string>{}(text));
    }
}

} // namespace

std::size_t SFSymbol::hashValue() const {
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::string>{}(id));
    hashCombine(seed, std::hash<std::string>{}(name));
    hashTexts(seed, searchTerms);
    hashTexts(seed, categories);
    return seed;
}

std::size_t SFSymbolCategory::hashValue() const {
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::string>{}(id));
    hashCombine(seed, std::hash<std::string>{}(key));
    hashCombine(seed, icon.hashValue());
    hashCombine(seed, symbols.size());
    for (const auto& symbol : symbols) {
        hashCombine(seed, symbol.hashValue());
    }
    return seed;
}

std::vector<SFSymbolCategory> SFSymbolCategory::pickerCategories(const std::vector<SFSymbolCategory>& categories) {
    std::vector<SFSymbolCategory> leading;
    std::vector<SFSymbolCategory> trailing;
    // Both lists keep the given order: a, variable, whatsnew, b becomes a, b, variable.
    for (const auto& category : categories) {
        if (category.key == "whatsnew") {
            continue;
        }
        (category.key == "variable" || category.key == "multicolor" ? trailing : leading).push_back(category);
    }
    leading.insert(leading.end(), trailing.begin(), trailing.end());
    return leading;
}

std::string SFSymbolCategoryFilter::id() const {
    return category_ ? "category:" + category_->key : "all";
}

std::size_t SFSymbolCategoryFilter::hashValue() const {
    std::size_t seed = 0;
    hashCombine(seed, category_ ? 1 : 0);
    if (category_) {
        hashCombine(seed, category_->hashValue());
    }
    return seed;
}

} // namespace SFSymbols
