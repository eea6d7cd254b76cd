#pragma once

#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "KeyboardShortcuts/EventTaps/EventTapDecision.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Core/Subscription.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace KeyboardShortcuts {

// A handler on the default (filtering) tap: for each event of its type it decides whether the event passes,
// is replaced or is dropped, on the default tap's thread. It is registered from its making until its
// destruction (which may happen on any thread, the tap's included); its owner keeps it alive for as long as
// it wants events.
class CGEventDefaultTapHandler {
public:
    // `beforeShortcuts` handlers of a type run before named shortcuts are matched, `normal` ones after.
    enum class Priority { normal, beforeShortcuts };
    using CGEventTapDecision = EventTapDecision;
    using EventHandler = std::function<CGEventTapDecision(CGEventType type, const CGEventRef& event)>;

    static std::shared_ptr<CGEventDefaultTapHandler> make(CGEventType eventType, Priority priority,
                                                          std::optional<Shortcut> shortcut,
                                                          EventHandler eventHandler);
    // A key-down handler for one shortcut: a match calls `action` (on the tap's thread) and deletes the
    // event.
    static std::shared_ptr<CGEventDefaultTapHandler> make(const Shortcut& shortcut, bool allowExtraModifiers,
                                                          std::function<void()> action);
    ~CGEventDefaultTapHandler();
    CGEventDefaultTapHandler(const CGEventDefaultTapHandler&) = delete;
    CGEventDefaultTapHandler& operator=(const CGEventDefaultTapHandler&) = delete;

    const CGEventTapManager::ListenerID listenerID;
    const EventHandler eventHandler;
    const Priority priority;
    // Listed by the manager among the active shortcuts; dispatch never reads it.
    const std::optional<Shortcut> shortcut;

    // The events of one type on the default tap, each decided by `decision` on the tap's thread. A
    // subscription owns one handler, made on its first request; every event is delivered, whatever the
    // demand.
    class CGEventPublisher final : public Combine::PublisherBase<CGEventPublisher, CGEventRef> {
    public:
        CGEventPublisher(CGEventType eventType, EventHandler decision)
            : eventType(eventType), decision(std::move(decision)) {}
        void receive(std::shared_ptr<Combine::Subscriber<CGEventRef>> subscriber) const override;

        CGEventType eventType;
        EventHandler decision;
    };
    class CGEventSubscription;

    // The same, delivered on the main queue (the decision is still taken on the tap's thread).
    static Combine::AnyPublisher<CGEventRef> mainQueuePublisher(CGEventType eventType, EventHandler decision);

private:
    CGEventDefaultTapHandler(CGEventType eventType, Priority priority, std::optional<Shortcut> shortcut,
                             EventHandler eventHandler);
};

} // namespace KeyboardShortcuts
