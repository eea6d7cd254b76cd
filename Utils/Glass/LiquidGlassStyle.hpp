#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <cstdint>
#include <optional>

namespace Utils {

// How a glass background looks: which of the glass variants, an optional tint, and an optional colour scheme
// that overrides the surroundings' one.
struct LiquidGlassStyle {
    std::int64_t variant = 0;
    std::optional<SwiftUI::Color> tintColor;
    std::optional<SwiftUI::ColorScheme> colorScheme;

    friend bool operator==(const LiquidGlassStyle&, const LiquidGlassStyle&) = default;
};

} // namespace Utils
