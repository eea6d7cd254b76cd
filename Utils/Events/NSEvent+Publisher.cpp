/*
 * Bridges event monitors to subscribers. Subscribing hands over a subscription, its first request
 * installs the monitor, and events then pass through forward until cancel. Monitor and subscriber
 * are shared by these calls under lock_, which is released before an event is delivered or the
 * monitor removed.
 */
#include "Utils/Events/NSEvent+Publisher.hpp"

namespace Utils {

void NSEventPublisher::receive(std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber) const {
    auto subscription = std::make_shared<NSEventSubscription>(subscriber, scope, mask);
    subscriber->receive(std::move(subscription));
}

void NSEventSubscription::request(Combine::Demand) {
    std::lock_guard lock(lock_);
    // A second monitor would deliver every event twice. The subscriber test stops a request that
    // comes after cancel from installing one.
    if (monitor_ || !subscriber_) {
        return;
    }
    // A strong reference in the handler would keep the subscription alive for as long as its
    // monitor is installed.
    std::weak_ptr<NSEventSubscription> weakSelf = weak_from_this();
    switch (scope_) {
    case MonitorScope::local:
        monitor_ = NSEvent::addLocalMonitorForEventsMatchingMask(mask_, [weakSelf](const EventOutput& event) {
            if (auto self = weakSelf.lock()) {
                self->forward(event);
            }
            // The application still handles the event.
            return event;
        });
        break;
    case MonitorScope::global:
        monitor_ = NSEvent::addGlobalMonitorForEventsMatchingMask(mask_, [weakSelf](const EventOutput& event) {
            if (auto self = weakSelf.lock()) {
                self->forward(event);
            }
        });
        break;
    case MonitorScope::all:
        break;
    }
}

void NSEventSubscription::cancel() {
    std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber;
    std::shared_ptr<NSObject> monitor;
    {
        std::lock_guard lock(lock_);
        monitor = std::move(monitor_);
        monitor_.reset();
        subscriber = std::move(subscriber_);
        subscriber_.reset();
    }
    if (monitor) {
        NSEvent::removeMonitor(monitor);
    }
}

void NSEventSubscription::forward(const EventOutput& event) {
    std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber;
    {
        std::lock_guard lock(lock_);
        // The copy keeps the subscriber alive if cancel runs meanwhile, and calling it unlocked
        // lets it cancel from within its own receive.
        subscriber = subscriber_;
    }
    // Every matching event goes on; the demand the subscriber answers is not counted.
    if (subscriber) {
        subscriber->receive(event);
    }
}

Combine::AnyPublisher<EventOutput> publisher(MonitorScope scope, NSEventMask mask) {
    if (scope == MonitorScope::all) {
        return NSEventPublisher(MonitorScope::local, mask)
            .merge(NSEventPublisher(MonitorScope::global, mask))
            .eraseToAnyPublisher();
    }
    return NSEventPublisher(scope, mask).eraseToAnyPublisher();
}

} // namespace Utils
