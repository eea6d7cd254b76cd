/*
 * Turns a stored shortcut into a key-down event and compares incoming events with it by key code
 * and modifier flags. Callers that keep the template avoid rebuilding it for each event.
 */
#include "KeyboardShortcuts/EventTaps/CGEvent+ShortcutMatching.hpp"

#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"

#include <limits>

namespace KeyboardShortcuts {

namespace {
// The shortcut modifiers without function.
constexpr CGEventFlags commandKeyFlags = 0x1E0000;
} // namespace

CGEventRef shortcutTemplateEvent(const Shortcut& shortcut) {
    // Checked before the cast, which keeps 16 bits: 65536 would become 0 and -1 would become
    // 65535.
    if (shortcut.carbonKeyCode < 0 || shortcut.carbonKeyCode > std::numeric_limits<CGKeyCode>::max()) {
        return nullptr;
    }
    auto event = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(shortcut.carbonKeyCode), true);
    if (event) {
        CGEventSetFlags(event, eventModifierFlags(shortcut.carbonModifiers));
    }
    return event;
}

bool matchesTemplate(const CGEventRef& event, const CGEventRef& templateEvent, bool allowExtraModifiers) {
    if (CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) !=
        CGEventGetIntegerValueField(templateEvent, kCGKeyboardEventKeycode)) {
        return false;
    }
    auto flags = CGEventGetFlags(event);
    auto wanted = CGEventGetFlags(templateEvent) & shortcutModifierFlags;
    if (allowExtraModifiers) {
        return (flags & wanted) == wanted;
    }
    // With wanted 0 and event flags 0x800000 (function), the second test gives 0x800000 & 0x1E0000
    // = 0 and matches. A template that wants function can match by the first test alone.
    return (flags & shortcutModifierFlags) == wanted || (flags & commandKeyFlags) == wanted;
}

bool matchesShortcut(const CGEventRef& event, const Shortcut& shortcut, bool allowExtraModifiers) {
    auto templateEvent = shortcutTemplateEvent(shortcut);
    return templateEvent && matchesTemplate(event, templateEvent, allowExtraModifiers);
}

} // namespace KeyboardShortcuts
