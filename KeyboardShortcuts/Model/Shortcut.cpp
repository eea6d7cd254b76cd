/*
 * Converts shortcuts to and from key events, modifier flags and JSON, and turns them into display
 * text and menu key equivalents. Both texts look the key code up among the special keys first and
 * ask the keyboard layout only when it is not one of them.
 */
#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include "KeyboardShortcuts/Model/LayoutCharacter.hpp"
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Model/SpecialKey.hpp"
#include "Platform/Foundation/Formatting/StringTransform.hpp"

namespace KeyboardShortcuts {

namespace {

std::int64_t integerMember(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    // Checked here because the library's own conversion would turn 1.5 into 1 without an error. A
    // missing key has already thrown from at.
    if (!value.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be an integer", &value);
    }
    return value.get<std::int64_t>();
}

// Title case, the same in every locale: a shows as A.
std::string capitalized(std::string text) {
    CFStringTransform(text, nullptr, "Any-Title", false);
    return text;
}

} // namespace

Shortcut Shortcut::make(std::int64_t carbonKeyCode, std::int64_t carbonModifiers) {
    // Converting to event flags and back is what drops unknown bits: they have no flag to survive
    // in.
    return Shortcut{carbonKeyCode, KeyboardShortcuts::carbonModifiers(eventModifierFlags(carbonModifiers))};
}

Shortcut Shortcut::make(Key key, NSEventModifierFlags modifiers) {
    return Shortcut{key.rawValue, KeyboardShortcuts::carbonModifiers(modifiers)};
}

std::optional<Shortcut> Shortcut::fromKeyEvent(const NSEvent& event) {
    if (event.type() != NSEventTypeKeyDown && event.type() != NSEventTypeKeyUp) {
        return std::nullopt;
    }
    return Shortcut{event.keyCode(),
                    KeyboardShortcuts::carbonModifiers(event.modifierFlags() & ~NSEventModifierFlagFunction)};
}

NSEventModifierFlags Shortcut::modifiers() const { return eventModifierFlags(carbonModifiers); }

std::string Shortcut::description() const {
    std::string keyText;
    if (auto special = specialKey(carbonKeyCode)) {
        keyText = displayText(*special);
    } else {
        // A code with no character in the layout shows as U+FFFD, so the modifiers are not left
        // without a key.
        keyText = capitalized(layoutCharacter(carbonKeyCode).value_or("\uFFFD"));
    }
    return shortcutSymbols(modifiers()) + keyText;
}

std::optional<std::string> Shortcut::keyEquivalent() const {
    if (auto special = specialKey(carbonKeyCode)) {
        return KeyboardShortcuts::keyEquivalent(*special);
    }
    // Unlike in the description, the character keeps its case and a missing one stays missing, so
    // callers must handle nothing.
    return layoutCharacter(carbonKeyCode);
}

void to_json(nlohmann::json& json, const Shortcut& shortcut) {
    json = nlohmann::json{{"carbonKeyCode", shortcut.carbonKeyCode}, {"carbonModifiers", shortcut.carbonModifiers}};
}

void from_json(const nlohmann::json& json, Shortcut& shortcut) {
    shortcut.carbonKeyCode = integerMember(json, "carbonKeyCode");
    shortcut.carbonModifiers = integerMember(json, "carbonModifiers");
}

} // namespace KeyboardShortcuts
