#pragma once

#include "Platform/AppKit/NSEvent.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeyboardShortcuts {

// The recorder's own small set of modifiers. Its JSON form is the bare raw value.
struct ShortcutsModifierFlags {
    std::uint64_t rawValue = 0;

    static const ShortcutsModifierFlags shift, control, option, command, function;
    // Control, option, shift, command, function.
    static const std::vector<ShortcutsModifierFlags>& displayOrder();

    // Only the five modifiers count; every other flag is ignored.
    static ShortcutsModifierFlags fromEventModifierFlags(NSEventModifierFlags flags);
    // Nothing for the empty set.
    std::optional<NSEventModifierFlags> eventModifierFlags() const;
    // The members' symbols in the order command, option, control, shift, function ("⌘", "⌥", "⌃", "⇧", "fn"),
    // joined by single spaces.
    std::string description() const;
    // Their names in the same order ("Command", …, "Function"), joined by single spaces.
    std::string names() const;

    bool contains(ShortcutsModifierFlags other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    bool isEmpty() const { return rawValue == 0; }
    friend ShortcutsModifierFlags operator|(ShortcutsModifierFlags a, ShortcutsModifierFlags b) {
        return {a.rawValue | b.rawValue};
    }
    friend bool operator==(const ShortcutsModifierFlags&, const ShortcutsModifierFlags&) = default;
};

inline const ShortcutsModifierFlags ShortcutsModifierFlags::shift{1}, ShortcutsModifierFlags::control{2},
    ShortcutsModifierFlags::option{4}, ShortcutsModifierFlags::command{8},
    ShortcutsModifierFlags::function{16};

void to_json(nlohmann::json& json, const ShortcutsModifierFlags& flags);
void from_json(const nlohmann::json& json, ShortcutsModifierFlags& flags);

} // namespace KeyboardShortcuts
