/*
 * Decodes the whole list in one step into a map from symbol name to category keys, and describes
 * it through the formatter shared with the other lists.
 */
#include "SFSymbols/Models/SymbolCategoriesPlist.hpp"

#include "SFSymbols/Models/NameAvailabilityPlist.hpp"

namespace SFSymbols {

SymbolCategoriesPlist SymbolCategoriesPlist::decodePropertyList(const Foundation::PropertyListNode& node) {
    return SymbolCategoriesPlist{node.decode<std::map<std::string, std::vector<std::string>>>()};
}

std::string SymbolCategoriesPlist::debugDescription() const {
    return plistDebugDescription("SymbolCategoriesPlist", symbols.size(), "symbols", firstKeys(symbols));
}

std::vector<std::string> firstKeys(const std::map<std::string, std::vector<std::string>>& dictionary) {
    std::vector<std::string> keys;
    for (const auto& entry : dictionary) {
        // Tested before adding, so a large dictionary is left after ten keys; a smaller one gives
        // all its keys, in the map's ascending order.
        if (keys.size() == 10) {
            break;
        }
        keys.push_back(entry.first);
    }
    return keys;
}

} // namespace SFSymbols
