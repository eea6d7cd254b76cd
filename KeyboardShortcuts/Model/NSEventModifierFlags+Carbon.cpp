/*
 * Translates modifier flags between the AppKit and Carbon forms and spells them as symbols, all
 * three by walking one table. A modifier added to that table is therefore picked up by each
 * function.
 */
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"

#include <array>

namespace KeyboardShortcuts {

namespace {

struct Modifier {
    NSEventModifierFlags flag;
    std::int64_t carbon;
    const char* symbol;
};

// In display order.
constexpr std::array<Modifier, 5> modifiers{{
    {NSEventModifierFlagControl, carbonControl, "\u2303"},
    {NSEventModifierFlagOption, carbonOption, "\u2325"},
    {NSEventModifierFlagShift, carbonShift, "\u21E7"},
    {NSEventModifierFlagCommand, carbonCommand, "\u2318"},
    {NSEventModifierFlagFunction, carbonFunction, "\U0001F310\uFE0E"},
}};

} // namespace

// For example, 0x1100 matches the control row (0x1000) and the command row (0x100) and gives those
// two flags; zero gives no flags.
NSEventModifierFlags eventModifierFlags(std::int64_t carbonModifiers) {
    NSEventModifierFlags flags = 0;
    for (const auto& modifier : modifiers) {
        if (carbonModifiers & modifier.carbon) {
            flags |= modifier.flag;
        }
    }
    return flags;
}

std::int64_t carbonModifiers(NSEventModifierFlags flags) {
    std::int64_t carbon = 0;
    for (const auto& modifier : modifiers) {
        if (flags & modifier.flag) {
            carbon |= modifier.carbon;
        }
    }
    return carbon;
}

// The table's order decides the text, not the bit values: command with shift gives "⇧⌘". The
// function symbol ends in U+FE0E, which asks for the globe's text form instead of the emoji.
std::string shortcutSymbols(NSEventModifierFlags flags) {
    std::string symbols;
    for (const auto& modifier : modifiers) {
        if (flags & modifier.flag) {
            symbols += modifier.symbol;
        }
    }
    return symbols;
}

} // namespace KeyboardShortcuts
