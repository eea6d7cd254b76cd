#pragma once

#include "Platform/AppKit/NSEvent.hpp"

#include <cstdint>
#include <string>

namespace KeyboardShortcuts {

// Carbon modifier bits.
inline constexpr std::int64_t carbonCommand = 0x100;
inline constexpr std::int64_t carbonShift = 0x200;
inline constexpr std::int64_t carbonOption = 0x800;
inline constexpr std::int64_t carbonControl = 0x1000;
inline constexpr std::int64_t carbonFunction = 0x20000;

// Control, option, shift, command and function: the five modifiers a shortcut can hold.
inline constexpr NSEventModifierFlags shortcutModifierFlags = 0x9E0000;

// Event modifier flags from Carbon bits and back, modifier by modifier; any other bit is dropped.
NSEventModifierFlags eventModifierFlags(std::int64_t carbonModifiers);
std::int64_t carbonModifiers(NSEventModifierFlags flags);
// The display-text symbols of the flags set, in the order control, option, shift, command, function.
std::string shortcutSymbols(NSEventModifierFlags flags);

} // namespace KeyboardShortcuts
