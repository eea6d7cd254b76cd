/*
 * Converts shadow property keys to their text names and back through one shared table, scanned
 * from the top in both directions. Input without a row gives an empty string or nullopt, so a new
 * key needs its row here before either conversion knows it.
 */
#include "WindowTools/SkyLight/SkyLightWindowShadow.hpp"

#include <utility>

namespace WindowTools {

namespace {
// The two conversions undo each other as long as no key and no name is repeated; of two equal rows
// the earlier would win.
const std::pair<SkyLightWindowShadowPropertyKey, const char*> shadowKeys[] = {
    {SkyLightWindowShadowPropertyKey::density, "com.apple.WindowShadowDensity"},
    {SkyLightWindowShadowPropertyKey::densityActive, "com.apple.WindowShadowDensityActive"},
    {SkyLightWindowShadowPropertyKey::densityInactive, "com.apple.WindowShadowDensityInactive"},
    {SkyLightWindowShadowPropertyKey::radius, "com.apple.WindowShadowRadius"},
    {SkyLightWindowShadowPropertyKey::radiusActive, "com.apple.WindowShadowRadiusActive"},
    {SkyLightWindowShadowPropertyKey::radiusInactive, "com.apple.WindowShadowRadiusInactive"},
    {SkyLightWindowShadowPropertyKey::verticalOffset, "com.apple.WindowShadowVerticalOffset"},
    {SkyLightWindowShadowPropertyKey::verticalOffsetActive, "com.apple.WindowShadowVerticalOffsetActive"},
    {SkyLightWindowShadowPropertyKey::verticalOffsetInactive, "com.apple.WindowShadowVerticalOffsetInactive"},
    {SkyLightWindowShadowPropertyKey::rimDensity, "com.apple.WindowShadowRimDensity"},
    {SkyLightWindowShadowPropertyKey::rimStyleHard, "com.apple.WindowShadowRimStyleHard"},
};
} // namespace

std::string rawValue(SkyLightWindowShadowPropertyKey key) {
    for (const auto& entry : shadowKeys) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return {};
}

std::optional<SkyLightWindowShadowPropertyKey> shadowPropertyKeyFromRawValue(const std::string& raw) {
    for (const auto& entry : shadowKeys) {
        // This compares characters, not pointers, so case and full length must match.
        if (raw == entry.second) {
            return entry.first;
        }
    }
    return std::nullopt;
}

} // namespace WindowTools
