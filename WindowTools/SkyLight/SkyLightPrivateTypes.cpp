/*
 * Turns raw numbers into the enum values declared in the header, giving nothing for a number that
 * matches none.
 */
#include "WindowTools/SkyLight/SkyLightPrivateTypes.hpp"

namespace WindowTools {

// Only exact values match: 0x200 gives userGenerated, while the combination 0x300 gives nothing.
std::optional<SLPSMode> slpsModeFromRawValue(std::uint32_t rawValue) {
    for (auto mode : {SLPSMode::allWindows, SLPSMode::userGenerated, SLPSMode::noWindows}) {
        if (static_cast<std::uint32_t>(mode) == rawValue) {
            return mode;
        }
    }
    return std::nullopt;
}

const std::vector<CGSSymbolicHotKey>& allSymbolicHotKeys() {
    static const std::vector<CGSSymbolicHotKey> all{CGSSymbolicHotKey::commandTab, CGSSymbolicHotKey::commandShiftTab,
                                                    CGSSymbolicHotKey::commandKeyAboveTab};
    return all;
}

std::optional<CGSSymbolicHotKey> symbolicHotKeyFromRawValue(std::int64_t rawValue) {
    // Searches the list above, so a key missing there is not recognised here either.
    for (auto key : allSymbolicHotKeys()) {
        if (static_cast<std::int64_t>(key) == rawValue) {
            return key;
        }
    }
    return std::nullopt;
}

} // namespace WindowTools
