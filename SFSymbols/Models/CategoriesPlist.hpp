#pragma once

#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <string>
#include <vector>

namespace SFSymbols {

// The "categories" list: the categories in display order, each with the symbol shown for it.
struct CategoriesPlist {
    struct Category {
        std::string key;
        std::string icon;
        friend bool operator==(const Category&, const Category&) = default;
    };
    std::vector<Category> categories;

    static CategoriesPlist decodePropertyList(const Foundation::PropertyListNode& node);
    std::string debugDescription() const;
};

} // namespace SFSymbols
