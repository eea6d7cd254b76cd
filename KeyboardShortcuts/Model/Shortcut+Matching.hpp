#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <cstdint>

namespace KeyboardShortcuts {

// Command, Shift, Option, Control, Function: the modifiers a key press is matched on. Stored shortcuts may
// carry more bits, which matching ignores, so two shortcuts differing only there are one key.
inline constexpr std::int64_t matchedCarbonModifiers = 0x100 | 0x200 | 0x800 | 0x1000 | 0x20000;

inline Shortcut matchedShortcut(const Shortcut& shortcut) {
    return Shortcut{shortcut.carbonKeyCode, shortcut.carbonModifiers & matchedCarbonModifiers};
}

// Whether both fire on the same key press.
inline bool isSameMatchedKey(const Shortcut& one, const Shortcut& other) {
    return matchedShortcut(one) == matchedShortcut(other);
}

} // namespace KeyboardShortcuts
