/*
 * Hashes the parser and both bounds, the members that equality compares, multiplying by 31 so
 * their order counts.
 */
#include "FigmaColorPicker/Inputs/RangeIntegerStrategy.hpp"

#include <functional>

namespace FigmaColorPicker {

std::size_t RangeIntegerStrategy::hashValue() const {
    std::size_t seed = intParseStrategy_.hashValue();
    seed = seed * 31 + std::hash<std::int64_t>{}(range_.lowerBound);
    return seed * 31 + std::hash<std::int64_t>{}(range_.upperBound);
}

} // namespace FigmaColorPicker
