#pragma once

#include "KeyboardShortcuts/Model/Name.hpp"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace KeyboardShortcuts {

// The shortcut views' texts, from the module's resource bundle "KeyboardShortcuts_KeyboardShortcuts.bundle"
// (looked for once); the English key where the bundle or its entry is missing.
std::string localizedShortcutText(std::string_view key);

// "This keyboard shortcut cannot be used as it's already used by the "<title>" menu item."
std::string menuItemConflictMessage(const std::string& itemTitle);
// "This keyboard shortcut is already used by "<display name>"."
std::string storedNameConflictMessage(const Name& name);

// The "Warning" alert with `message` and one "Cancel" button, as a sheet of the widget's window (alone when it is
// in none).
void presentShortcutWarning(QWidget& widget, const std::string& message);
// The "Keyboard Shortcut Conflict" alert; `answer` hears true for "Use Anyway", false for "Cancel".
void presentSystemShortcutConflict(QWidget& widget, std::function<void(bool useAnyway)> answer);

} // namespace KeyboardShortcuts
