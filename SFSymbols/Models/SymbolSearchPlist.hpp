#pragma once

#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <map>
#include <string>
#include <vector>

namespace SFSymbols {

// The "symbol_search" list: for a symbol name, its extra search words.
struct SymbolSearchPlist {
    std::map<std::string, std::vector<std::string>> symbols;

    static SymbolSearchPlist decodePropertyList(const Foundation::PropertyListNode& node);
    std::string debugDescription() const;
};

} // namespace SFSymbols
