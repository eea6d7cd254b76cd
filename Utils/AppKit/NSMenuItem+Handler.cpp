/*
 * Builds menu items that run a stored callable. Each item is its own target, and the callable
 * hangs on it as an associated object, which the action looks up when the item is chosen.
 */
#include "Utils/AppKit/NSMenuItem+Handler.hpp"

#include "Platform/AppKit/NSTargetAction.hpp"

#include <any>

namespace Utils {

namespace {

// Serves as the association key by its address; the value is not used.
const char handlerKey = 0;

SEL handleActionSelector() {
    // Initialised once, so the method is added to NSMenuItem a single time, before the first item
    // is built.
    static SEL selector = [] {
        SEL registered = sel_registerName("_handleAction:");
        NSTargetAction::addMethod<NSMenuItem>(
            registered, [](NSMenuItem& item, const std::shared_ptr<NSObject>& sender) { handleAction(item, sender); });
        return registered;
    }();
    return selector;
}

} // namespace

const void* menuItemHandlerKey() { return &handlerKey; }

std::shared_ptr<NSMenuItem> initWithHandler(std::string title, std::string keyEquivalent, MenuItemHandler handler) {
    auto item = NSMenuItem::initWithTitle(std::move(title), handleActionSelector(), std::move(keyEquivalent));
    item->setTarget(item);
    item->setAssociatedObject(menuItemHandlerKey(), std::make_shared<std::any>(std::move(handler)));
    return item;
}

std::optional<MenuItemHandler> handler(const NSMenuItem& item) {
    auto stored = std::static_pointer_cast<std::any>(item.associatedObject(menuItemHandlerKey()));
    const auto* found = stored ? std::any_cast<MenuItemHandler>(stored.get()) : nullptr;
    // An empty callable counts as no handler, so handleAction does not call it.
    if (!found || !*found) {
        return std::nullopt;
    }
    return *found;
}

void handleAction(const NSMenuItem& item, const std::shared_ptr<NSObject>& sender) {
    if (auto found = handler(item)) {
        (*found)(sender);
    }
}

} // namespace Utils
