#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace KeyboardShortcuts {

// A global shortcut as stored: a virtual key code and the modifier bits, in the Carbon numbering.
struct Shortcut {
    std::int64_t carbonKeyCode = 0;
    std::int64_t carbonModifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// {"carbonKeyCode": n, "carbonModifiers": n}; reading wants both as integers and throws the JSON library's error
// otherwise. The modifier bits are read as stored.
void to_json(nlohmann::json& json, const Shortcut& shortcut);
void from_json(const nlohmann::json& json, Shortcut& shortcut);

} // namespace KeyboardShortcuts

template <> struct std::hash<KeyboardShortcuts::Shortcut> {
    std::size_t operator()(const KeyboardShortcuts::Shortcut& shortcut) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(shortcut.carbonKeyCode);
        return seed ^ (std::hash<std::int64_t>{}(shortcut.carbonModifiers) + 0x9E3779B97F4A7C15ULL + (seed << 6) +
                       (seed >> 2));
    }
};
