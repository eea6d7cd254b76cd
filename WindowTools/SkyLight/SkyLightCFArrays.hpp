#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace WindowTools::SkyLightCFArrays {

// An array of numbers for the window server.
template <class T> CFArrayRef make(const std::vector<T>& values) {
    CFValue::Array array;
    array.reserve(values.size());
    for (const auto& value : values) {
        array.emplace_back(value);
    }
    return CFValueCreate(std::move(array));
}

// The elements of an answer that are numbers of the asked width, in order; other elements are skipped.
template <class T> std::vector<T> numbers(const CFArrayRef& array) {
    std::vector<T> result;
    for (CFIndex i = 0, count = CFArrayGetCount(array); i < count; ++i) {
        const CFValue* element = CFArrayGetValueAtIndex(array, i);
        if (!element) {
            continue;
        }
        std::optional<T> number;
        if constexpr (sizeof(T) == 8) {
            number = element->uint64Value();
        } else {
            number = element->uint32Value();
        }
        if (number) {
            result.push_back(*number);
        }
    }
    return result;
}

} // namespace WindowTools::SkyLightCFArrays
