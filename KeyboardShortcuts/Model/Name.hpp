#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace KeyboardShortcuts {

// The slot a global shortcut is stored under: its raw value (the suffix of its user-defaults keys), the name
// shown when another slot already uses a shortcut, and an optional default. Names compare by all three.
struct Name {
    std::string rawValue;
    std::string displayName;
    std::optional<Shortcut> defaultShortcut;

    // Records the display name in the user defaults every time, and stores the default shortcut when nothing
    // is stored for the name yet (a slot the user cleared keeps its cleared state).
    Name(std::string rawValue, std::string displayName,
         std::optional<Shortcut> defaultShortcut = std::nullopt);
    // A name as the user defaults list it, recording nothing.
    static Name listed(std::string rawValue, std::string displayName);

    // The stored shortcut; setting assigns it (no shortcut clears the slot).
    std::optional<Shortcut> shortcut() const;
    void setShortcut(const std::optional<Shortcut>& shortcut) const;

    friend bool operator==(const Name&, const Name&) = default;

private:
    struct Listed {};
    Name(Listed, std::string rawValue, std::string displayName);
};

} // namespace KeyboardShortcuts

template <> struct std::hash<KeyboardShortcuts::Name> {
    std::size_t operator()(const KeyboardShortcuts::Name& name) const noexcept {
        auto combine = [](std::size_t seed, std::size_t value) {
            return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
        };
        std::size_t seed = std::hash<std::string>{}(name.rawValue);
        seed = combine(seed, std::hash<std::string>{}(name.displayName));
        if (!name.defaultShortcut) {
            return combine(seed, 0);
        }
        seed = combine(seed, 1);
        return combine(seed, std::hash<KeyboardShortcuts::Shortcut>{}(*name.defaultShortcut));
    }
};
