/*
 * Ties a shortcut slot to its stored state. A name carries no current shortcut itself, so reads
 * and writes pass through the registry's functions with the name as the key. Constructing one
 * publicly writes to the user defaults, while the listed form leaves them as they are.
 */
#include "KeyboardShortcuts/Model/Name.hpp"

#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

namespace KeyboardShortcuts {

Name::Name(std::string rawValue, std::string displayName, std::optional<Shortcut> defaultShortcut)
    : rawValue(std::move(rawValue)), displayName(std::move(displayName)), defaultShortcut(defaultShortcut) {
    // The parameters were moved from above, so the body must read the members through this.
    Foundation::UserDefaults::standard().set(this->displayName, displayNameKey(*this));
    if (this->defaultShortcut && !hasStoredValue(*this)) {
        storeShortcut(*this->defaultShortcut, *this);
    }
}

Name::Name(Listed, std::string rawValue, std::string displayName)
    : rawValue(std::move(rawValue)), displayName(std::move(displayName)) {
}

Name Name::listed(std::string rawValue, std::string displayName) {
    return Name(Listed{}, std::move(rawValue), std::move(displayName));
}

std::optional<Shortcut> Name::shortcut() const {
    return storedShortcut(*this);
}

void Name::setShortcut(const std::optional<Shortcut>& shortcut) const {
    assignShortcut(shortcut, *this);
}

} // namespace KeyboardShortcuts
