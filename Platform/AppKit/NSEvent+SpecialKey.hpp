#pragma once

#include "Platform/AppKit/NSEvent.hpp"

#include <cstdint>
#include <optional>

// The keys of a key event that stand for no text of their own, by the character AppKit gives them.
enum class NSEventSpecialKey : std::uint32_t {
    backspace = 0x08,
    tab = 0x09,
    carriageReturn = 0x0D,
    deleteKey = 0x7F,
    upArrow = 0xF700,
    downArrow = 0xF701,
    leftArrow = 0xF702,
    rightArrow = 0xF703,
    f1 = 0xF704,
    // f2 … f35 follow f1 one by one.
    f35 = 0xF726,
    deleteForward = 0xF728,
    home = 0xF729,
    end = 0xF72B,
    pageUp = 0xF72C,
    pageDown = 0xF72D,
};

// F1 … F35 by number (1 … 35); nothing outside that range.
std::optional<NSEventSpecialKey> NSEventSpecialKeyFunctionKey(int number);

// `specialKey` of a key event: the key of its virtual key code where the keyboard has one (Delete is key 51,
// Forward Delete 117, F1 … F20 on their keys), else the event's text when it is one of those characters (a
// backspace, a function key's character); nothing for other keys and other events.
std::optional<NSEventSpecialKey> NSEventSpecialKeyOf(const NSEvent& event);
