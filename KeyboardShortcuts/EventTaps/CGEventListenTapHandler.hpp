#pragma once

#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"

#include <functional>
#include <memory>

namespace KeyboardShortcuts {

// A handler on the listen-only tap: it observes the events of its type, one at a time and in order, on the
// manager's serial handler queue. Registered from its making until its destruction.
class CGEventListenTapHandler {
public:
    using EventHandler = std::function<void(CGEventType type, const CGEventRef& event)>;

    static std::shared_ptr<CGEventListenTapHandler> make(CGEventType eventType, EventHandler eventHandler);
    // Observes key-downs and calls `action` for each that matches the shortcut; it cannot stop them.
    static std::shared_ptr<CGEventListenTapHandler> make(const Shortcut& shortcut, bool allowExtraModifiers,
                                                         std::function<void()> action);
    ~CGEventListenTapHandler();
    CGEventListenTapHandler(const CGEventListenTapHandler&) = delete;
    CGEventListenTapHandler& operator=(const CGEventListenTapHandler&) = delete;

    const CGEventTapManager::ListenerID listenerID;
    const EventHandler eventHandler;

    // The events of one type on the listen-only tap, delivered on the handler queue. A subscription owns one
    // handler, made on its first request.
    class CGEventPublisher final : public Combine::PublisherBase<CGEventPublisher, CGEventRef> {
    public:
        explicit CGEventPublisher(CGEventType eventType) : eventType(eventType) {}
        void receive(std::shared_ptr<Combine::Subscriber<CGEventRef>> subscriber) const override;

        CGEventType eventType;
    };
    class CGEventSubscription;

    // The same, delivered on the main queue.
    static Combine::AnyPublisher<CGEventRef> mainQueuePublisher(CGEventType eventType);

private:
    CGEventListenTapHandler(CGEventType eventType, EventHandler eventHandler);
};

} // namespace KeyboardShortcuts
