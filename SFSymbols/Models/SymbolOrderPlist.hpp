#pragma once

#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <string>
#include <vector>

namespace SFSymbols {

// The "symbol_order" list: symbol names in display order.
struct SymbolOrderPlist {
    std::vector<std::string> names;

    static SymbolOrderPlist decodePropertyList(const Foundation::PropertyListNode& node);
    std::string debugDescription() const;
};

} // namespace SFSymbols
