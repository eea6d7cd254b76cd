#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

namespace KeyboardShortcuts {

// The key-down event a shortcut stands for, its flags from the shortcut's modifiers. None for a key code
// outside 0…65535: events carry 16-bit codes, and a wider one would be taken for another key.
CGEventRef shortcutTemplateEvent(const Shortcut& shortcut);

// Same key code, and the template's modifiers: exactly (an event's function flag aside, which arrow and
// function keys carry), or at least when extra modifiers are allowed.
bool matchesTemplate(const CGEventRef& event, const CGEventRef& templateEvent, bool allowExtraModifiers);
// False when the shortcut has no template.
bool matchesShortcut(const CGEventRef& event, const Shortcut& shortcut, bool allowExtraModifiers);

} // namespace KeyboardShortcuts
