#pragma once

#include "Platform/AppKit/NSMenuItem.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Utils {

// What a menu item with a handler runs when it is chosen; it gets the sender (the item).
using MenuItemHandler = std::function<void(const std::shared_ptr<NSObject>& sender)>;

// A menu item whose action `_handleAction:` runs `handler`, the item being its own target; the item keeps the
// handler for as long as it lives. An empty key equivalent is none.
std::shared_ptr<NSMenuItem> initWithHandler(std::string title, std::string keyEquivalent, MenuItemHandler handler);

// The handler the item keeps; nothing when it keeps none (or something else under the handler's key).
std::optional<MenuItemHandler> handler(const NSMenuItem& item);

// The action `_handleAction:`: calls the kept handler with `sender`; does nothing without one.
void handleAction(const NSMenuItem& item, const std::shared_ptr<NSObject>& sender);

// The key under which items keep their handler. The value there is a `std::any` holding a `MenuItemHandler`.
const void* menuItemHandlerKey();

} // namespace Utils
