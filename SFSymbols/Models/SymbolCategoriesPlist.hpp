#pragma once

#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <map>
#include <string>
#include <vector>

namespace SFSymbols {

// The "symbol_categories" list: for a symbol name, the keys of its categories.
struct SymbolCategoriesPlist {
    std::map<std::string, std::vector<std::string>> symbols;

    static SymbolCategoriesPlist decodePropertyList(const Foundation::PropertyListNode& node);
    std::string debugDescription() const;
};

// The first ten keys of a dictionary in its own order, for the lists' debug texts.
std::vector<std::string> firstKeys(const std::map<std::string, std::vector<std::string>>& dictionary);

} // namespace SFSymbols
