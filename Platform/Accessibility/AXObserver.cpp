/*
 * Carries accessibility notifications from the simulated machine to a callback by way of a queue.
 * Adding a notification stores its refcon under a new registration number and hands the shared
 * Delivery to the machine as the sink. A post queues an entry and signals the run-loop source, and
 * performing that source drains the queue through performPending. Delivery's mutex guards the
 * queue, the refcons and the counter; its source is set at creation, before any registration can
 * exist.
 */
#include "Platform/Accessibility/AXObserver.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <deque>

// The machine queues here with its lock held; the observer's callbacks run later, on the source's run loop.
struct AXObserver::Delivery final : Simulator::AccessibilityNotificationSink {
    // Holds the registration number rather than the refcon, which is looked up at delivery so that
    // a removal also affects entries already queued.
    struct Pending {
        std::uint64_t registration;
        AXUIElementRef element;
        std::string notification;
    };

    std::mutex mutex;
    std::deque<Pending> pending;
    // The presence of a key marks a registration as live; the refcon itself may be null.
    std::map<std::uint64_t, void*> refcons;
    std::uint64_t nextRegistration = 1;
    std::shared_ptr<Foundation::RunLoopSource> source;

    void post(std::uint64_t registration, AXUIElementRef element, const std::string& notification) override {
        {
            std::lock_guard lock(mutex);
            pending.push_back(Pending{registration, std::move(element), notification});
        }
        // Signalled after the entry is queued, so the run loop finds it, and outside the lock,
        // which performPending needs.
        source->signal();
    }
};

AXObserver::AXObserver(pid_t pid, AXObserverCallback callback)
    : pid_(pid), callback_(callback), delivery_(std::make_shared<Delivery>()) {}

AXObserver::~AXObserver() {
    // Others may still hold the source, such as Delivery or a caller of
    // AXObserverGetRunLoopSource, so letting go of it is not enough.
    if (source_) {
        source_->invalidate();
    }
}

void AXObserver::performPending() {
    // Passed to the callback, and keeps the observer alive if the callback drops the last outside
    // reference.
    auto self = shared_from_this();
    while (true) {
        Delivery::Pending next;
        void* refcon = nullptr;
        {
            // Held only while one entry is taken. The callback runs unlocked because it may add or
            // remove notifications, which lock the same mutex.
            std::lock_guard lock(delivery_->mutex);
            if (delivery_->pending.empty()) {
                return;
            }
            next = std::move(delivery_->pending.front());
            delivery_->pending.pop_front();
            auto found = delivery_->refcons.find(next.registration);
            if (found == delivery_->refcons.end()) {
                // Removed after it was queued.
                continue;
            }
            refcon = found->second;
        }
        callback_(self, next.element, next.notification, refcon);
    }
}

AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef* observer) {
    if (callback == nullptr || observer == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto made = std::make_shared<AXObserver>(application, callback);
    // The observer owns the source, so a strong capture in the source's block would form a cycle
    // and neither would be destroyed.
    std::weak_ptr<AXObserver> weak = made;
    made->source_ = std::make_shared<Foundation::RunLoopSource>(0, [weak] {
        if (auto strong = weak.lock()) {
            strong->performPending();
        }
    });
    // Needed before the observer is handed out, since post() uses the source without a null check.
    made->delivery_->source = made->source_;
    *observer = std::move(made);
    return kAXErrorSuccess;
}

AXError AXObserverAddNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                  const std::string& notification, void* refcon) {
    if (!observer || !element || element->kind() != AXUIElement::Kind::element || element->pid() != observer->pid()) {
        return kAXErrorIllegalArgument;
    }
    Simulator::AccessibilityMessage message;
    message.kind = Simulator::AccessibilityMessage::Kind::addNotification;
    message.name = notification;
    message.sink = observer->delivery_;
    auto& delivery = *observer->delivery_;
    // The refcon is known before the application can post anything under the registration.
    {
        std::lock_guard lock(delivery.mutex);
        // Numbers are not reused, so an entry left from a removed registration cannot match a
        // newer one.
        message.registration = delivery.nextRegistration++;
        delivery.refcons[message.registration] = refcon;
    }
    AXError result = Simulator::Machine::current()->sendAccessibilityMessage(*element, message);
    // Drops the refcon of a refused registration; anything already queued under its number is then
    // skipped.
    if (result != kAXErrorSuccess) {
        std::lock_guard lock(delivery.mutex);
        delivery.refcons.erase(message.registration);
    }
    return result;
}

AXError AXObserverRemoveNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                     const std::string& notification) {
    if (!observer || !element || element->kind() != AXUIElement::Kind::element || element->pid() != observer->pid()) {
        return kAXErrorIllegalArgument;
    }
    Simulator::AccessibilityMessage message;
    message.kind = Simulator::AccessibilityMessage::Kind::removeNotification;
    message.name = notification;
    message.sink = observer->delivery_;
    AXError result = Simulator::Machine::current()->sendAccessibilityMessage(*element, message);
    if (result == kAXErrorSuccess) {
        std::lock_guard lock(observer->delivery_->mutex);
        // The number is read from the message after the call, as nothing here sets it beforehand.
        // Erasing it makes performPending skip entries still waiting.
        observer->delivery_->refcons.erase(message.registration);
    }
    return result;
}

std::shared_ptr<Foundation::RunLoopSource> AXObserverGetRunLoopSource(const AXObserverRef& observer) {
    return observer ? observer->source_ : nullptr;
}
