/*
 * Observes events without affecting them: handlers return nothing, and the manager calls them from
 * its queue, apart from the tap callback. Making a handler registers it with the shared manager,
 * which keeps a weak reference, and its destructor unregisters it. The shortcut form and the
 * publisher both build on the plain one, adding a match test or a delivery to a subscriber.
 */
#include "KeyboardShortcuts/EventTaps/CGEventListenTapHandler.hpp"

#include "KeyboardShortcuts/EventTaps/CGEvent+ShortcutMatching.hpp"
#include "KeyboardShortcuts/EventTaps/HandlerSubscription.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"

namespace KeyboardShortcuts {

class CGEventListenTapHandler::CGEventSubscription final
    : public HandlerSubscription<CGEventListenTapHandler> {
public:
    using HandlerSubscription::HandlerSubscription;
};

CGEventListenTapHandler::CGEventListenTapHandler(CGEventType eventType, EventHandler eventHandler)
    : listenerID{Foundation::UUID(), eventType}, eventHandler(std::move(eventHandler)) {
}

std::shared_ptr<CGEventListenTapHandler> CGEventListenTapHandler::make(CGEventType eventType,
                                                                       EventHandler eventHandler) {
    auto handler = std::shared_ptr<CGEventListenTapHandler>(
        new CGEventListenTapHandler(eventType, std::move(eventHandler)));
    // Comes after construction is complete, since the queue can call the handler as soon as it is
    // listed.
    CGEventTapManager::shared()->addListenHandler(handler);
    return handler;
}

std::shared_ptr<CGEventListenTapHandler> CGEventListenTapHandler::make(const Shortcut& shortcut,
                                                                       bool allowExtraModifiers,
                                                                       std::function<void()> action) {
    return make(kCGEventKeyDown, [shortcut, allowExtraModifiers,
                                  action = std::move(action)](CGEventType, const CGEventRef& event) {
        // The template is rebuilt for each key-down here; a shortcut that has none never matches,
        // so its action is not called.
        if (matchesShortcut(event, shortcut, allowExtraModifiers)) {
            action();
        }
    });
}

CGEventListenTapHandler::~CGEventListenTapHandler() {
    CGEventTapManager::shared()->removeHandler(listenerID);
}

void CGEventListenTapHandler::CGEventPublisher::receive(
    std::shared_ptr<Combine::Subscriber<CGEventRef>> subscriber) const {
    auto eventType = this->eventType;
    auto subscription = std::make_shared<CGEventSubscription>(
        subscriber, [eventType](std::weak_ptr<HandlerSubscription<CGEventListenTapHandler>> weak) {
            // The closure belongs to the handler, which the subscription owns. Holding the
            // subscription weakly avoids a cycle, and an event that arrives after its end is
            // ignored.
            return make(eventType, [weak](CGEventType, const CGEventRef& event) {
                if (auto subscription = weak.lock()) {
                    subscription->deliver(event);
                }
            });
        });
    subscriber->receive(subscription);
}

Combine::AnyPublisher<CGEventRef> CGEventListenTapHandler::mainQueuePublisher(CGEventType eventType) {
    return CGEventPublisher(eventType).receiveOn(Combine::ExecutorScheduler::mainActor());
}

} // namespace KeyboardShortcuts
