#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KeyboardShortcuts {

// The keys with no printable character of their own, in the order of their key-code table. `returnKey` and
// `deleteKey` carry a suffix their names would lack if they were not words of the language.
enum class SpecialKey {
    returnKey,
    deleteKey,
    deleteForward,
    end,
    escape,
    help,
    home,
    space,
    tab,
    pageUp,
    pageDown,
    upArrow,
    rightArrow,
    downArrow,
    leftArrow,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    keypadClear,
    keypadDecimal,
    keypadDivide,
    keypadEnter,
    keypadEquals,
    keypadMinus,
    keypadMultiply,
    keypadPlus,
};

// The special key of a key code (its table is built once, on first use); nothing for any other code.
std::optional<SpecialKey> specialKey(std::int64_t keyCode);
std::int64_t keyCode(SpecialKey key);
// What a shortcut's display text shows for the key.
std::string displayText(SpecialKey key);
// The character a menu item's key equivalent needs for the key; none for the keypad's keys.
std::optional<std::string> keyEquivalent(SpecialKey key);

} // namespace KeyboardShortcuts
