/*
 * Decodes a property-list node into a map from symbol name to words; std::map sorts by key, so the
 * order of entries in the source is not kept.
 */
#include "SFSymbols/Models/SymbolSearchPlist.hpp"

#include "SFSymbols/Models/NameAvailabilityPlist.hpp"
#include "SFSymbols/Models/SymbolCategoriesPlist.hpp"

namespace SFSymbols {

SymbolSearchPlist SymbolSearchPlist::decodePropertyList(const Foundation::PropertyListNode& node) {
    return SymbolSearchPlist{node.decode<std::map<std::string, std::vector<std::string>>>()};
}

std::string SymbolSearchPlist::debugDescription() const {
    return plistDebugDescription("SymbolSearchPlist", symbols.size(), "symbols", firstKeys(symbols));
}

} // namespace SFSymbols
