#pragma once

#include "Platform/AppKit/NSEvent.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KeyboardShortcuts {

// One modifier, as the modifier selector offers it; identified by its raw value.
enum class ModifierOption { command, option, control, shift, fn };

inline constexpr std::array<ModifierOption, 5> allModifierOptions{
    ModifierOption::command, ModifierOption::option, ModifierOption::control, ModifierOption::shift,
    ModifierOption::fn};

// "command", "option", "control", "shift", "fn"; also the option's id.
std::string rawValue(ModifierOption option);
// Nothing for any other text (the raw values are case-sensitive).
std::optional<ModifierOption> modifierOption(std::string_view rawValue);
NSEventModifierFlags eventModifierFlag(ModifierOption option);
// "⌘", "⌥", "⌃", "⇧", "fn".
std::string symbol(ModifierOption option);
// "Command", "Option", "Control", "Shift", "Function".
std::string name(ModifierOption option);

} // namespace KeyboardShortcuts
