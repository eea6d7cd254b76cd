#pragma once

#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "KeyboardShortcuts/Model/Name.hpp"

#include <functional>
#include <memory>

namespace KeyboardShortcuts {

// A handler bound to a named shortcut of the registry: the manager matches key-downs against the name's
// stored shortcut and calls `action` on the default tap's thread; a match consumes the key-down. Registered
// from its making until its destruction.
class CGEventShortcutHandler {
public:
    static std::shared_ptr<CGEventShortcutHandler> make(Name name, bool allowExtraModifiers,
                                                        std::function<void()> action);
    ~CGEventShortcutHandler();
    CGEventShortcutHandler(const CGEventShortcutHandler&) = delete;
    CGEventShortcutHandler& operator=(const CGEventShortcutHandler&) = delete;

    const CGEventTapManager::ListenerID listenerID;
    const std::function<void()> action;
    const Name shortcutName;
    const bool allowExtraModifiers;

private:
    CGEventShortcutHandler(Name name, bool allowExtraModifiers, std::function<void()> action);
};

} // namespace KeyboardShortcuts
