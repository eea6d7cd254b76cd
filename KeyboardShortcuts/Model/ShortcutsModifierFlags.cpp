/*
 * Translates the recorder's modifier set to and from AppKit event flags, to text and to JSON. The
 * table in members() pairs each bit with its modifier option, and both flag conversions and both
 * texts loop over it, so its row order is also the order of the texts. The display order is a
 * separate list.
 */
#include "KeyboardShortcuts/Model/ShortcutsModifierFlags.hpp"

#include "KeyboardShortcuts/Model/ModifierOption.hpp"

namespace KeyboardShortcuts {

namespace {

// Each member with its modifier, in the order texts list them.
std::array<std::pair<ShortcutsModifierFlags, ModifierOption>, 5> members() {
    return {{{ShortcutsModifierFlags::command, ModifierOption::command},
             {ShortcutsModifierFlags::option, ModifierOption::option},
             {ShortcutsModifierFlags::control, ModifierOption::control},
             {ShortcutsModifierFlags::shift, ModifierOption::shift},
             {ShortcutsModifierFlags::function, ModifierOption::fn}}};
}

// The space goes in front of every part but the first. Raw value 9 is command (8) and shift (1),
// so the symbols come out as "⌘ ⇧".
template <class Text> std::string joined(const ShortcutsModifierFlags& flags, Text text) {
    std::string result;
    for (const auto& [member, option] : members()) {
        if (flags.contains(member)) {
            result += (result.empty() ? "" : " ") + text(option);
        }
    }
    return result;
}

} // namespace

const std::vector<ShortcutsModifierFlags>& ShortcutsModifierFlags::displayOrder() {
    static const std::vector<ShortcutsModifierFlags> order{control, option, shift, command, function};
    return order;
}

ShortcutsModifierFlags ShortcutsModifierFlags::fromEventModifierFlags(NSEventModifierFlags flags) {
    ShortcutsModifierFlags result;
    for (const auto& [member, option] : members()) {
        // Command together with Caps Lock gives raw value 8, as no row matches Caps Lock.
        if (flags & eventModifierFlag(option)) {
            result = result | member;
        }
    }
    return result;
}

std::optional<NSEventModifierFlags> ShortcutsModifierFlags::eventModifierFlags() const {
    // The test is on the raw value, so a set holding only a bit outside the table, such as 32,
    // gets past it and yields zero flags.
    if (isEmpty()) {
        return std::nullopt;
    }
    NSEventModifierFlags flags = 0;
    for (const auto& [member, option] : members()) {
        if (contains(member)) {
            flags |= eventModifierFlag(option);
        }
    }
    return flags;
}

std::string ShortcutsModifierFlags::description() const {
    return joined(*this, [](ModifierOption option) { return symbol(option); });
}

std::string ShortcutsModifierFlags::names() const {
    return joined(*this, [](ModifierOption option) { return name(option); });
}

void to_json(nlohmann::json& json, const ShortcutsModifierFlags& flags) {
    json = flags.rawValue;
}

void from_json(const nlohmann::json& json, ShortcutsModifierFlags& flags) {
    // A parsed 9 is unsigned but one built in code from an int is signed, so both kinds pass. A
    // negative number, 1.5 or a string throws, and bits beyond the five are kept as read.
    if (!json.is_number_unsigned() && !(json.is_number_integer() && json.get<std::int64_t>() >= 0)) {
        throw nlohmann::json::type_error::create(302, "a modifier set is a whole number", &json);
    }
    flags.rawValue = json.get<std::uint64_t>();
}

} // namespace KeyboardShortcuts
