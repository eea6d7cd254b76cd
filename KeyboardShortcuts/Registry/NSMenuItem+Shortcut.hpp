#pragma once

#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"

#include <memory>
#include <optional>

namespace KeyboardShortcuts {

// Shows a shortcut as the item's key equivalent (none: no key equivalent, localised as the system likes).
void showShortcut(NSMenuItem& item, const std::optional<Shortcut>& shortcut);
void showStoredShortcut(NSMenuItem& item, const Name& name);
// Binds the item to a name: it shows the name's shortcut and follows its changes, updating one main-queue
// turn after each. No name unbinds it and shows no shortcut.
void bindShortcut(const std::shared_ptr<NSMenuItem>& item, const std::optional<Name>& name);

} // namespace KeyboardShortcuts
