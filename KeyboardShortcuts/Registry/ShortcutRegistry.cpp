/*
 * Stores each name's shortcut as JSON text in the standard user defaults and tells observers about
 * changes. Reads go through decoded and writes through encoded, which turn JSON failures into an
 * empty optional instead of an exception. Functions that change a shortcut write first and post
 * second, so an observer that reads back on the notification finds the new state. Listing,
 * restoring everything and searching for conflicts start from a scan of the whole defaults
 * dictionary. The recording flag is separate and lives only in memory.
 */
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"

#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <atomic>
#include <string_view>

namespace KeyboardShortcuts {

namespace {

constexpr std::string_view shortcutPrefix = "KeyboardShortcuts_";

// Atomic because it may be read and set on different threads. Relaxed order is enough for a lone
// flag, but it orders no other data around it.
std::atomic<bool> recording{false};

Foundation::UserDefaults& defaults() {
    return Foundation::UserDefaults::standard();
}

std::optional<std::string> encoded(const Shortcut& shortcut) {
    try {
        return nlohmann::json(shortcut).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A value that is not text, such as the false marker, reads as no shortcut.
std::optional<Shortcut> decoded(const std::optional<Foundation::PropertyListValue>& value) {
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    if (!text) {
        return std::nullopt;
    }
    // With exceptions switched off here, malformed text gives a discarded value. The get below can
    // still throw when the JSON is well formed but does not fit a Shortcut.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    try {
        return json.get<Shortcut>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string shortcutKey(const Name& name) {
    return std::string(shortcutPrefix) + name.rawValue;
}
std::string disableKey(const Name& name) {
    return "KeyboardShortcutsDisable_" + name.rawValue;
}
std::string displayNameKey(const Name& name) {
    return "KeyboardShortcutsDisplayName_" + name.rawValue;
}

std::optional<Shortcut> storedShortcut(const Name& name) {
    return decoded(defaults().objectForKey(shortcutKey(name)));
}

void storeShortcut(const Shortcut& shortcut, const Name& name) {
    auto text = encoded(shortcut);
    // The old value stays and nothing is posted when encoding fails.
    if (!text) {
        return;
    }
    defaults().set(*text, shortcutKey(name));
    postShortcutChange(name);
}

void assignShortcut(const std::optional<Shortcut>& shortcut, const Name& name) {
    if (shortcut) {
        storeShortcut(*shortcut, name);
        return;
    }
    if (name.defaultShortcut) {
        // The marker keeps the key occupied: storedShortcut finds nothing while hasStoredValue
        // stays true, so a cleared name differs from one never set.
        defaults().set(false, shortcutKey(name));
    } else {
        defaults().removeObject(shortcutKey(name));
    }
    postShortcutChange(name);
}

void postShortcutChange(const Name& name) {
    Foundation::Notification notification;
    notification.name = shortcutByNameDidChange;
    notification.objects["name"] = name;
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

bool hasStoredValue(const Name& name) {
    return defaults().objectForKey(shortcutKey(name)).has_value();
}

bool isDisabled(const Name& name) {
    return defaults().boolForKey(disableKey(name));
}

void setDisabled(bool disabled, const Name& name) {
    defaults().set(disabled, disableKey(name));
}

std::unordered_set<Name> storedNames() {
    std::unordered_set<Name> names;
    for (const auto& [key, value] : defaults().dictionaryRepresentation()) {
        // The underscore in the prefix matters: "KeyboardShortcutsDisable_copy" does not match,
        // while "KeyboardShortcuts_copy" does and leaves "copy" as the raw value.
        if (!std::string_view(key).starts_with(shortcutPrefix)) {
            continue;
        }
        auto rawValue = key.substr(shortcutPrefix.size());
        auto displayName = defaults().objectForKey("KeyboardShortcutsDisplayName_" + rawValue);
        // A key without a display name stored as text is skipped, so such a name also escapes
        // restoreAllDefaults and conflictingName.
        if (const auto* text = displayName ? displayName->getIf<std::string>() : nullptr) {
            names.insert(Name::listed(rawValue, *text));
        }
    }
    return names;
}

void restoreDefaults(const std::vector<Name>& names) {
    for (const auto& name : names) {
        if (!name.defaultShortcut) {
            defaults().removeObject(shortcutKey(name));
            postShortcutChange(name);
        } else if (auto text = encoded(*name.defaultShortcut)) {
            // Reached only when the default encodes; otherwise the name keeps its stored value and
            // posts nothing.
            defaults().set(*text, shortcutKey(name));
            postShortcutChange(name);
        }
    }
}

void restoreAllDefaults() {
    // The scan is complete before the first key changes, so the loop never walks a dictionary it
    // is altering.
    auto names = storedNames();
    restoreDefaults(std::vector<Name>(names.begin(), names.end()));
}

std::optional<Name> conflictingName(std::int64_t keyCode, std::int64_t modifiers,
                                    const std::optional<std::string>& excluding) {
    // The set has no fixed order, so if several names share the combination, any one of them may
    // be the answer.
    for (const auto& name : storedNames()) {
        if (excluding && *excluding == name.rawValue) {
            continue;
        }
        auto shortcut = storedShortcut(name);
        if (!shortcut || isDisabled(name)) {
            continue;
        }
        if (shortcut->carbonKeyCode == keyCode && shortcut->carbonModifiers == modifiers) {
            return name;
        }
    }
    return std::nullopt;
}

bool isRecordingShortcut() {
    return recording.load(std::memory_order_relaxed);
}

void setRecordingShortcut(bool isRecording) {
    recording.store(isRecording, std::memory_order_relaxed);
}

} // namespace KeyboardShortcuts
