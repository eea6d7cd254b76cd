/*
 * Holds a pair of inclusive integer bounds whose order is checked on construction, which is what
 * lets clamping test one bound after the other.
 */
#pragma once

#include <cstdint>
#include <stdexcept>

namespace FigmaColorPicker {

// The integers from `lowerBound` to `upperBound`, both included.
struct ClosedIntegerRange {
    std::int64_t lowerBound;
    std::int64_t upperBound;

    constexpr ClosedIntegerRange(std::int64_t lowerBound, std::int64_t upperBound)
        : lowerBound(lowerBound), upperBound(upperBound) {
        // In a constant expression this throw becomes a compile error. Equal bounds pass and make
        // a range of one integer.
        if (lowerBound > upperBound) {
            throw std::invalid_argument("ClosedIntegerRange: the lower bound is above the upper bound");
        }
    }

    constexpr std::int64_t clamped(std::int64_t value) const {
        return value < lowerBound ? lowerBound : (value > upperBound ? upperBound : value);
    }

    friend constexpr bool operator==(const ClosedIntegerRange&, const ClosedIntegerRange&) = default;
};

} // namespace FigmaColorPicker
