/*
 * Binds an action to a shortcut name rather than to fixed keys. The object does no matching
 * itself: it carries the name, the modifier rule and the action for the manager to read, and stays
 * registered from make to its destructor.
 */
#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"

namespace KeyboardShortcuts {

CGEventShortcutHandler::CGEventShortcutHandler(Name name, bool allowExtraModifiers,
                                               std::function<void()> action)
    : listenerID{Foundation::UUID(), kCGEventKeyDown}, action(std::move(action)),
      shortcutName(std::move(name)), allowExtraModifiers(allowExtraModifiers) {
}

std::shared_ptr<CGEventShortcutHandler> CGEventShortcutHandler::make(Name name, bool allowExtraModifiers,
                                                                     std::function<void()> action) {
    auto handler = std::shared_ptr<CGEventShortcutHandler>(
        new CGEventShortcutHandler(std::move(name), allowExtraModifiers, std::move(action)));
    // Also drops the name's cached shortcut, so the next match reads the stored one.
    CGEventTapManager::shared()->addShortcutHandler(handler);
    return handler;
}

CGEventShortcutHandler::~CGEventShortcutHandler() {
    CGEventTapManager::shared()->removeHandler(listenerID);
}

} // namespace KeyboardShortcuts
