#pragma once

#include "KeyboardShortcuts/Model/Key.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class NSMenu;
class NSMenuItem;

namespace KeyboardShortcuts {

// A global shortcut as stored: a virtual key code and the modifier bits, in the Carbon numbering. Brace
// initialisation keeps the bits as given (as decoding does); `make` keeps only the five known modifiers.
struct Shortcut {
    std::int64_t carbonKeyCode = 0;
    std::int64_t carbonModifiers = 0;

    static Shortcut make(std::int64_t carbonKeyCode, std::int64_t carbonModifiers);
    static Shortcut make(Key key, NSEventModifierFlags modifiers);
    // A key down or key up event's key and modifiers, without the function flag (arrow and function keys carry
    // it); nothing for other events.
    static std::optional<Shortcut> fromKeyEvent(const NSEvent& event);

    Key key() const { return Key{carbonKeyCode}; }
    NSEventModifierFlags modifiers() const;

    // The modifier symbols followed by the key: ⌘A, ⌃Space, F5, ⌥1⃣, ⌘↩.
    std::string description() const;
    // The character a menu item's key equivalent needs for this shortcut.
    std::optional<std::string> keyEquivalent() const;

    // MARK: System hot keys and menu conflicts (Shortcut+SystemHotKeys.cpp)

    // One entry of the system's symbolic hot keys; nothing unless it is on and has an integer code and modifiers.
    static std::optional<Shortcut> fromSymbolicHotKey(const CFValue& entry);
    // One of the system's enabled shortcuts (never F12 alone).
    bool isReservedBySystem() const;
    // The first item of the menu, depth first, whose key equivalent is this shortcut.
    std::shared_ptr<NSMenuItem> conflictingMenuItem(const NSMenu& menu) const;
    // The same in the application's main menu; none without one.
    std::shared_ptr<NSMenuItem> conflictingMainMenuItem() const;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// {"carbonKeyCode": n, "carbonModifiers": n}; reading wants both as integers and throws the JSON library's error
// otherwise. The modifier bits are read as stored.
void to_json(nlohmann::json& json, const Shortcut& shortcut);
void from_json(const nlohmann::json& json, Shortcut& shortcut);

} // namespace KeyboardShortcuts

template <> struct std::hash<KeyboardShortcuts::Shortcut> {
    std::size_t operator()(const KeyboardShortcuts::Shortcut& shortcut) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(shortcut.carbonKeyCode);
        return seed ^ (std::hash<std::int64_t>{}(shortcut.carbonModifiers) + 0x9E3779B97F4A7C15ULL + (seed << 6) +
                       (seed >> 2));
    }
};
