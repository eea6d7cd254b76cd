/*
 * Carries each event from the tap callbacks to the handlers. On the default tap they run on the
 * spot in three stages: early handlers, named shortcuts for key-downs, then normal handlers; any
 * stage can end the event by returning null. On the listen-only tap the event goes back at once
 * and its handlers run later on a queue. Registries are read under lock_ into strong references,
 * and handlers and actions are called after it is released.
 */
#include "KeyboardShortcuts/EventTaps/CGEvent+ShortcutMatching.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventListenTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"

namespace KeyboardShortcuts {

namespace {

// Locks the weak entries in registration order and skips expired ones; the strong references keep
// the handlers alive while they are called without the lock.
template <class Handler>
std::vector<std::shared_ptr<Handler>>
live(const std::vector<CGEventTapManager::HandlerWeakRef<Handler>>& registry) {
    std::vector<std::shared_ptr<Handler>> handlers;
    handlers.reserve(registry.size());
    for (const auto& entry : registry) {
        if (auto handler = entry.handler.lock()) {
            handlers.push_back(std::move(handler));
        }
    }
    return handlers;
}

bool isDisabledNotice(CGEventType type) {
    return type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput;
}

// Runs the handlers' decisions in order; false when one dropped the event.
bool decide(const std::vector<std::shared_ptr<CGEventDefaultTapHandler>>& handlers, CGEventType type,
            CGEventRef& current) {
    for (const auto& handler : handlers) {
        // apply may put another event in `current`, which the next handler then sees; later
        // handlers are not asked about a dropped one.
        if (!handler->eventHandler(type, current).apply(current)) {
            return false;
        }
    }
    return true;
}

} // namespace

CGEventRef CGEventTapManager::defaultTapCallback(CGEventTapProxy, CGEventType type, const CGEventRef& event,
                                                 void* userInfo) {
    auto* manager = static_cast<CGEventTapManager*>(userInfo);
    if (!manager) {
        return event;
    }
    // While a shortcut is being recorded, key-downs are the recorder's.
    if (type == kCGEventKeyDown && isRecordingShortcut()) {
        return event;
    }
    // These notices come through the callback in place of an event, and the tap stays off until it
    // is enabled again.
    if (isDisabledNotice(type)) {
        manager->reenable(manager->defaultTap_);
        return event;
    }
    return manager->handleDefaultTapEvent(type, event);
}

CGEventRef CGEventTapManager::listenOnlyTapCallback(CGEventTapProxy, CGEventType type,
                                                    const CGEventRef& event, void* userInfo) {
    auto* manager = static_cast<CGEventTapManager*>(userInfo);
    if (!manager || (type == kCGEventKeyDown && isRecordingShortcut())) {
        return event;
    }
    if (isDisabledNotice(type)) {
        manager->reenable(manager->listenOnlyTap_);
        return event;
    }
    manager->deliverListenOnlyEvent(type, event);
    return event;
}

void CGEventTapManager::reenable(const Tap& tap) {
    CFMachPortRef eventTap;
    {
        std::lock_guard lock(lock_);
        // Copied under the lock because stopTap may empty the slot from another thread; the port
        // is then null and nothing is enabled.
        eventTap = tap.eventTap;
    }
    if (eventTap) {
        CGEventTapEnable(eventTap, true);
    }
}

CGEventRef CGEventTapManager::handleDefaultTapEvent(CGEventType type, const CGEventRef& event) {
    std::vector<std::shared_ptr<CGEventShortcutHandler>> shortcutHandlers;
    std::vector<std::shared_ptr<CGEventDefaultTapHandler>> early;
    std::vector<std::shared_ptr<CGEventDefaultTapHandler>> normal;
    {
        std::lock_guard lock(lock_);
        shortcutHandlers = live(shortcutHandlers_);
        for (auto& handler : live(defaultTapHandlers_)) {
            if (handler->listenerID.eventType != type) {
                continue;
            }
            (handler->priority == CGEventDefaultTapHandler::Priority::beforeShortcuts ? early : normal)
                .push_back(std::move(handler));
        }
    }
    auto current = event;
    if (!decide(early, type, current)) {
        return nullptr;
    }
    if (type == kCGEventKeyDown) {
        // Matched against `current`, so when an early handler has replaced the event, the
        // replacement decides which shortcut fires.
        auto actions = matchingShortcutActions(current, shortcutHandlers);
        if (!actions.empty()) {
            // Every matching handler's action runs, so two handlers for the same shortcut both
            // fire.
            for (const auto& action : actions) {
                action();
            }
            // A matched shortcut always consumes its key-down.
            return nullptr;
        }
    }
    if (!decide(normal, type, current)) {
        return nullptr;
    }
    return current;
}

std::vector<std::function<void()>> CGEventTapManager::matchingShortcutActions(
    const CGEventRef& event, const std::vector<std::shared_ptr<CGEventShortcutHandler>>& handlers) {
    std::vector<std::function<void()>> actions;
    // The lock covers the cache, into which `shortcut` is a reference. Actions are copied out
    // rather than called here, since an action may take long or may make and destroy handlers,
    // which needs the same lock.
    std::lock_guard lock(lock_);
    for (const auto& handler : handlers) {
        if (isDisabled(handler->shortcutName)) {
            continue;
        }
        const auto& shortcut = cachedShortcut(handler->shortcutName);
        if (!shortcut) {
            continue;
        }
        // A stored key code that is no key code has no template and matches nothing.
        auto templateEvent = shortcutTemplateEvent(*shortcut);
        if (templateEvent && matchesTemplate(event, templateEvent, handler->allowExtraModifiers)) {
            actions.push_back(handler->action);
        }
    }
    return actions;
}

void CGEventTapManager::deliverListenOnlyEvent(CGEventType type, const CGEventRef& event) {
    std::weak_ptr<CGEventTapManager> weak = weak_from_this();
    // Returns without waiting, so slow listeners don't hold up the tap. The handlers are looked up
    // when the block runs: one removed in between misses the event, and one added in between gets
    // it.
    listenOnlyHandlerQueue_->async([weak, type, event] {
        auto manager = weak.lock();
        if (!manager) {
            return;
        }
        std::vector<std::shared_ptr<CGEventListenTapHandler>> handlers;
        {
            std::lock_guard lock(manager->lock_);
            handlers = live(manager->listenHandlers_);
        }
        for (const auto& handler : handlers) {
            if (handler->listenerID.eventType == type) {
                handler->eventHandler(type, event);
            }
        }
    });
}

} // namespace KeyboardShortcuts
