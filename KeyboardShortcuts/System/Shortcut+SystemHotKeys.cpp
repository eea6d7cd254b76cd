/*
 * Tells whether a shortcut is already taken, either by the system's symbolic hot keys or by an
 * item in a menu. The system check turns the raw hot key list into Shortcut values and looks for
 * an equal one. The menu check compares key equivalents and modifier masks, going down through
 * submenus. Both work from the state at the time of the call and cache nothing.
 */
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "KeyboardShortcuts/System/SystemHotKeys.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Carbon/HIToolbox.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>

namespace KeyboardShortcuts {

std::vector<Shortcut> systemHotKeyShortcuts() {
    CFArrayRef hotKeys;
    if (CopySymbolicHotKeys(&hotKeys) != noErr || !hotKeys) {
        return {};
    }
    const auto* entries = hotKeys->getIf<CFValue::Array>();
    // A list with anything but dictionaries in it is not the list asked for.
    if (!entries || !std::all_of(entries->begin(), entries->end(), [](const CFValue& entry) {
            return entry.getIf<CFValue::Dictionary>() != nullptr;
        })) {
        return {};
    }
    std::vector<Shortcut> shortcuts;
    for (const auto& entry : *entries) {
        // Entries that give no shortcut are left out one by one, unlike a wrongly typed entry
        // above, which empties the whole result.
        if (auto shortcut = Shortcut::fromSymbolicHotKey(entry)) {
            shortcuts.push_back(*shortcut);
        }
    }
    return shortcuts;
}

std::optional<Shortcut> Shortcut::fromSymbolicHotKey(const CFValue& entry) {
    const auto* enabled = entry.valueForKey(kHISymbolicHotKeyEnabled);
    const auto* code = entry.valueForKey(kHISymbolicHotKeyCode);
    const auto* modifiers = entry.valueForKey(kHISymbolicHotKeyModifiers);
    const auto* isOn = enabled ? enabled->getIf<bool>() : nullptr;
    const auto* keyCode = code ? code->getIf<std::int64_t>() : nullptr;
    const auto* bits = modifiers ? modifiers->getIf<std::int64_t>() : nullptr;
    // The flag must be a true boolean and both numbers must be 64-bit integers; a missing key,
    // another type or a disabled hot key gives no shortcut.
    if (!isOn || !*isOn || !keyCode || !bits) {
        return std::nullopt;
    }
    return make(*keyCode, *bits);
}

bool Shortcut::isReservedBySystem() const {
    // F12 on its own stays free, whatever the system says.
    if (carbonKeyCode == Key::f12.rawValue && carbonModifiers == 0) {
        return false;
    }
    // The list is fetched again on each call, so a change in the system settings counts at once.
    auto hotKeys = systemHotKeyShortcuts();
    return std::find(hotKeys.begin(), hotKeys.end(), *this) != hotKeys.end();
}

std::shared_ptr<NSMenuItem> Shortcut::conflictingMenuItem(const NSMenu& menu) const {
    // This can be empty; then no item matches, though the submenus are still walked.
    auto mine = keyEquivalent();
    auto flags = modifiers();
    for (const auto& item : menu.itemArray()) {
        auto itemKey = item->keyEquivalent();
        auto itemMask = item->keyEquivalentModifierMask();
        // An upper-case key equivalent means shift.
        if (carbonModifiers & carbonShift) {
            // For a shortcut with shift, an item with "N" and command is compared as "n" with
            // command and shift. A key without case, such as "1", is left alone and needs shift in
            // its own mask to match.
            auto lower = Foundation::lowercased(itemKey);
            if (lower != itemKey) {
                itemKey = std::move(lower);
                itemMask |= NSEventModifierFlagShift;
            }
        }
        if (mine && itemKey == *mine && itemMask == flags) {
            return item;
        }
        // The item itself is tested before its submenu, so the first match in depth-first menu
        // order wins.
        if (auto submenu = item->submenu()) {
            if (auto found = conflictingMenuItem(*submenu)) {
                return found;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<NSMenuItem> Shortcut::conflictingMainMenuItem() const {
    auto menu = NSApplication::shared().mainMenu();
    return menu ? conflictingMenuItem(*menu) : nullptr;
}

} // namespace KeyboardShortcuts
