/*
 * Answers each question about a modifier option from one constant table, indexed by the enum's
 * value. Reading a raw value back is a linear search over the same rows, so both directions agree.
 */
#include "KeyboardShortcuts/Model/ModifierOption.hpp"

namespace KeyboardShortcuts {

namespace {

struct Row {
    const char* rawValue;
    NSEventModifierFlags flag;
    const char* symbol;
    const char* name;
};

// In case order.
constexpr std::array<Row, 5> rows{{
    {"command", NSEventModifierFlagCommand, "\u2318", "Command"},
    {"option", NSEventModifierFlagOption, "\u2325", "Option"},
    {"control", NSEventModifierFlagControl, "\u2303", "Control"},
    {"shift", NSEventModifierFlagShift, "\u21E7", "Shift"},
    {"fn", NSEventModifierFlagFunction, "fn", "Function"},
}};

// The row order must match the enum's: `shift` has value 3 and reads the fourth row. Reordering
// one without the other would silently swap flags and names, and the index is not checked.
const Row& row(ModifierOption option) {
    return rows[static_cast<std::size_t>(option)];
}

} // namespace

std::string rawValue(ModifierOption option) {
    return row(option).rawValue;
}

std::optional<ModifierOption> modifierOption(std::string_view rawValue) {
    for (auto option : allModifierOptions) {
        if (rawValue == row(option).rawValue) {
            return option;
        }
    }
    return std::nullopt;
}

NSEventModifierFlags eventModifierFlag(ModifierOption option) {
    return row(option).flag;
}

std::string symbol(ModifierOption option) {
    return row(option).symbol;
}

std::string name(ModifierOption option) {
    return row(option).name;
}

} // namespace KeyboardShortcuts
