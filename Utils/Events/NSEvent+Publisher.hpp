#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Core/Subscription.hpp"

#include <memory>
#include <mutex>

namespace Utils {

// Which events a monitor sees: those sent to this application, those sent to other applications, or both.
enum class MonitorScope { local, global, all };

using EventOutput = std::shared_ptr<NSEvent>;

// The events of one scope and mask, never failing. A subscription installs its monitor on the first request and
// then delivers every matching event, whatever the demand; cancelling removes the monitor. The scope `all` is
// served by merging a local and a global publisher (`publisher`); subscribed directly it installs nothing.
class NSEventPublisher final : public Combine::PublisherBase<NSEventPublisher, EventOutput> {
public:
    NSEventPublisher(MonitorScope scope, NSEventMask mask) : scope(scope), mask(mask) {}

    void receive(std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber) const override;

    MonitorScope scope;
    NSEventMask mask;
};

class NSEventSubscription final : public Combine::Subscription,
                                  public std::enable_shared_from_this<NSEventSubscription> {
public:
    NSEventSubscription(std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber, MonitorScope scope,
                        NSEventMask mask)
        : subscriber_(std::move(subscriber)), scope_(scope), mask_(mask) {}

    void request(Combine::Demand demand) override;
    void cancel() override;

private:
    // Hands an event to the subscriber, unless the subscription has been cancelled.
    void forward(const EventOutput& event);

    std::shared_ptr<Combine::Subscriber<EventOutput>> subscriber_;
    MonitorScope scope_;
    NSEventMask mask_;
    std::shared_ptr<NSObject> monitor_;
    std::mutex lock_;
};

// The events the application sees (local), other applications see (global), or both (all), as they come.
Combine::AnyPublisher<EventOutput> publisher(MonitorScope scope, NSEventMask mask);

} // namespace Utils
