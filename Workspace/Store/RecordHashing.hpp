#pragma once

#include "WindowTools/Support/Hasher.hpp"

#include <optional>
#include <vector>

namespace Workspace {

// An optional feeds a presence marker before its value, a list its count before its elements, so that equal
// records always hash equally and different shapes rarely collide.
template <class T> void combineOptional(WindowTools::Hasher& hasher, const std::optional<T>& value) {
    hasher.combine(value.has_value());
    if (value) {
        hasher.combine(*value);
    }
}

template <class T> void combineList(WindowTools::Hasher& hasher, const std::vector<T>& values) {
    hasher.combine(values.size());
    for (const auto& value : values) {
        hasher.combine(value);
    }
}

} // namespace Workspace
