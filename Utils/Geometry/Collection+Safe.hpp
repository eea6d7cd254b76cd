#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace Utils {

// A copy of the list with the elements at `i` and `j` exchanged; the list unchanged when either index is outside it.
template <class T> std::vector<T> swappingAt(std::vector<T> list, std::ptrdiff_t i, std::ptrdiff_t j) {
    auto count = static_cast<std::ptrdiff_t>(list.size());
    if (i >= 0 && i < count && j >= 0 && j < count) {
        std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
    }
    return list;
}

// The element at `index`, or nothing when the index is outside the collection.
template <class Collection>
std::optional<typename Collection::value_type> safeElement(const Collection& collection, std::ptrdiff_t index) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(collection.size())) {
        return std::nullopt;
    }
    return collection[static_cast<std::size_t>(index)];
}

} // namespace Utils
