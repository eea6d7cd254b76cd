/*
 * Decodes a property-list node straight into the vector of names, keeping the order of the list,
 * and describes it through the shared plistDebugDescription helper.
 */
#include "SFSymbols/Models/SymbolOrderPlist.hpp"

#include "SFSymbols/Models/NameAvailabilityPlist.hpp"

namespace SFSymbols {

SymbolOrderPlist SymbolOrderPlist::decodePropertyList(const Foundation::PropertyListNode& node) {
    return SymbolOrderPlist{node.decode<std::vector<std::string>>()};
}

std::string SymbolOrderPlist::debugDescription() const {
    return plistDebugDescription("SymbolOrderPlist", names.size(), "symbols", names);
}

} // namespace SFSymbols
