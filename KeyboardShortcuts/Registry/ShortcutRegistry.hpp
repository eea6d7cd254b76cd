#pragma once

#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The named shortcuts in the standard user defaults. For a name with raw value R:
// "KeyboardShortcuts_" + R holds the shortcut's JSON as text (or false: a name with a default, cleared by the
// user), "KeyboardShortcutsDisable_" + R whether it is disabled, "KeyboardShortcutsDisplayName_" + R its
// display name. Every change of a shortcut is announced on the default notification center with
// "KeyboardShortcuts_shortcutByNameDidChange", no object, and the name under "name". Any thread; what cannot
// be read counts as absent, what cannot be encoded is not written.
namespace KeyboardShortcuts {

inline const std::string shortcutByNameDidChange = "KeyboardShortcuts_shortcutByNameDidChange";

std::string shortcutKey(const Name& name);
std::string disableKey(const Name& name);
std::string displayNameKey(const Name& name);

std::optional<Shortcut> storedShortcut(const Name& name);
void storeShortcut(const Shortcut& shortcut, const Name& name);
// No shortcut: the key goes for a name without a default, false is stored for one with a default.
void assignShortcut(const std::optional<Shortcut>& shortcut, const Name& name);
void postShortcutChange(const Name& name);
// True for anything stored, the false marker included.
bool hasStoredValue(const Name& name);
bool isDisabled(const Name& name);
// Posts nothing.
void setDisabled(bool disabled, const Name& name);
// Every name whose shortcut key and display name are stored, with no default.
std::unordered_set<Name> storedNames();
// Each name back to its default (stored) or to nothing stored, one notification each.
void restoreDefaults(const std::vector<Name>& names);
void restoreAllDefaults();
// The stored, enabled name (other than `excluding`) whose shortcut is exactly this key code and these Carbon
// modifiers.
std::optional<Name> conflictingName(std::int64_t keyCode, std::int64_t modifiers,
                                    const std::optional<std::string>& excluding);

// Set by the recorders while they wait for a key; the event taps then let key-downs pass untouched.
bool isRecordingShortcut();
void setRecordingShortcut(bool recording);

} // namespace KeyboardShortcuts
