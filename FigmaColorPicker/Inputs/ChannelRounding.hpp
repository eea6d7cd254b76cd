#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace FigmaColorPicker {

// A channel's fraction shown on its integer scale: fraction × scale rounded to the nearest integer, halves
// away from zero. Nothing for a product that is not a number or does not fit 64 bits.
inline std::optional<std::int64_t> channelInteger(double fraction, double scale) {
    double rounded = std::round(fraction * scale);
    // 2^63: the first double beyond the 64-bit integers (the last ones below it are all exact).
    constexpr double limit = 9223372036854775808.0;
    if (!(rounded >= -limit && rounded < limit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace FigmaColorPicker
