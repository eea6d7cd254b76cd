#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WindowTools {

// A window's shadow as the window server keeps it.
struct SkyLightWindowShadowParameters {
    CGFloat standardDeviation = 0;
    CGFloat density = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t flags = 0;

    SkyLightWindowShadowParameters withZeroDensity() const {
        auto copy = *this;
        copy.density = 0;
        return copy;
    }

    friend bool operator==(const SkyLightWindowShadowParameters&, const SkyLightWindowShadowParameters&) = default;
};

// The names of a window's shadow properties.
enum class SkyLightWindowShadowPropertyKey {
    density,
    densityActive,
    densityInactive,
    radius,
    radiusActive,
    radiusInactive,
    verticalOffset,
    verticalOffsetActive,
    verticalOffsetInactive,
    rimDensity,
    rimStyleHard,
};

std::string rawValue(SkyLightWindowShadowPropertyKey key);
// Exact text only.
std::optional<SkyLightWindowShadowPropertyKey> shadowPropertyKeyFromRawValue(const std::string& rawValue);

} // namespace WindowTools
