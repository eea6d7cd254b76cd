/*
 * Filters events by letting each registered handler pass, replace or drop them. Making a handler
 * adds it to the shared tap manager, which holds it weakly, and destroying it takes it out again,
 * so the returned pointer is the registration. The shortcut form wraps an action in such a
 * handler; the publisher form makes one for a subscription and delivers the event to the
 * subscriber before the decision is taken.
 */
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"

#include "KeyboardShortcuts/EventTaps/CGEvent+ShortcutMatching.hpp"
#include "KeyboardShortcuts/EventTaps/HandlerSubscription.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"

namespace KeyboardShortcuts {

class CGEventDefaultTapHandler::CGEventSubscription final
    : public HandlerSubscription<CGEventDefaultTapHandler> {
public:
    using HandlerSubscription::HandlerSubscription;
};

CGEventDefaultTapHandler::CGEventDefaultTapHandler(CGEventType eventType, Priority priority,
                                                   std::optional<Shortcut> shortcut,
                                                   EventHandler eventHandler)
    : listenerID{Foundation::UUID(), eventType}, eventHandler(std::move(eventHandler)), priority(priority),
      shortcut(shortcut) {
}

std::shared_ptr<CGEventDefaultTapHandler> CGEventDefaultTapHandler::make(CGEventType eventType,
                                                                         Priority priority,
                                                                         std::optional<Shortcut> shortcut,
                                                                         EventHandler eventHandler) {
    // The constructor does not register, because the manager needs a shared_ptr to take its weak
    // reference from. make_shared cannot reach the private constructor, hence `new`.
    auto handler = std::shared_ptr<CGEventDefaultTapHandler>(
        new CGEventDefaultTapHandler(eventType, priority, shortcut, std::move(eventHandler)));
    // The tap's thread may call the handler before this method returns, so whatever the closure
    // uses must be ready by now.
    CGEventTapManager::shared()->addDefaultTapHandler(handler);
    return handler;
}

std::shared_ptr<CGEventDefaultTapHandler> CGEventDefaultTapHandler::make(const Shortcut& shortcut,
                                                                         bool allowExtraModifiers,
                                                                         std::function<void()> action) {
    // Built once and shared by every call of the closure. A shortcut without a template still gets
    // a handler, which passes each event.
    auto templateEvent = shortcutTemplateEvent(shortcut);
    return make(kCGEventKeyDown, Priority::normal, shortcut,
                [templateEvent, allowExtraModifiers, action = std::move(action)](CGEventType type,
                                                                                 const CGEventRef& event) {
                    if (type != kCGEventKeyDown || !templateEvent ||
                        !matchesTemplate(event, templateEvent, allowExtraModifiers)) {
                        return CGEventTapDecision::pass();
                    }
                    action();
                    return CGEventTapDecision::drop();
                });
}

CGEventDefaultTapHandler::~CGEventDefaultTapHandler() {
    CGEventTapManager::shared()->removeHandler(listenerID);
}

void CGEventDefaultTapHandler::CGEventPublisher::receive(
    std::shared_ptr<Combine::Subscriber<CGEventRef>> subscriber) const {
    // Copied out because the closure outlives this call and the publisher may be a temporary, as
    // in mainQueuePublisher.
    auto eventType = this->eventType;
    auto decision = this->decision;
    auto subscription = std::make_shared<CGEventSubscription>(
        subscriber, [eventType, decision](std::weak_ptr<HandlerSubscription<CGEventDefaultTapHandler>> weak) {
            return make(eventType, Priority::normal, std::nullopt,
                        [weak, decision](CGEventType type, const CGEventRef& event) {
                            // The subscription owns the handler, so a strong reference back from
                            // the handler's closure would keep both alive for good.
                            auto subscription = weak.lock();
                            if (!subscription) {
                                return CGEventTapDecision::pass();
                            }
                            // Delivered before the decision, so subscribers also see events that
                            // are then dropped or replaced, in their incoming form.
                            subscription->deliver(event);
                            return decision(type, event);
                        });
        });
    subscriber->receive(subscription);
}

Combine::AnyPublisher<CGEventRef> CGEventDefaultTapHandler::mainQueuePublisher(CGEventType eventType,
                                                                               EventHandler decision) {
    return CGEventPublisher(eventType, std::move(decision))
        .receiveOn(Combine::ExecutorScheduler::mainActor());
}

} // namespace KeyboardShortcuts
