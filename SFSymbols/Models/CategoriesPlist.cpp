/*
 * Turns the property list's array into category records in the array's own order, and sums them up
 * in a short debug text.
 */
#include "SFSymbols/Models/CategoriesPlist.hpp"

#include "SFSymbols/Models/NameAvailabilityPlist.hpp"

namespace SFSymbols {

CategoriesPlist CategoriesPlist::decodePropertyList(const Foundation::PropertyListNode& node) {
    CategoriesPlist plist;
    for (std::size_t index = 0; index < node.array().size(); ++index) {
        auto entry = node.element(index);
        plist.categories.push_back(Category{entry.decode<std::string>("key"), entry.decode<std::string>("icon")});
    }
    return plist;
}

std::string CategoriesPlist::debugDescription() const {
    std::vector<std::string> keys;
    // Ten is as many as the shared formatter prints, while the count passed on stays the full one:
    // 30 categories read as 30 with ten keys.
    for (std::size_t index = 0; index < categories.size() && index < 10; ++index) {
        keys.push_back(categories[index].key);
    }
    return plistDebugDescription("CategoriesPlist", categories.size(), "categories", keys);
}

} // namespace SFSymbols
