/*
 * Turns a notification center's observer callbacks into a publisher. Each subscriber gets its own
 * subscription, which registers with the center on the first demand, passes matching notifications
 * on, and unregisters when it stops.
 */
#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

namespace Foundation {
namespace {

class NotificationSubscription final : public Combine::Conduit<Notification> {
public:
    NotificationSubscription(std::shared_ptr<Combine::Subscriber<Notification>> subscriber, NotificationCenter& center,
                             std::optional<Notification::Name> name, const void* object)
        : Conduit(std::move(subscriber), Overflow::drop), center_(center), name_(std::move(name)), object_(object) {}

protected:
    // Later demands find `observing_` set and do not register twice. Holding the lock until the
    // token is stored keeps `didStop` from missing a registration in progress.
    void didRequest(Combine::Demand) override {
        std::lock_guard lock(lock_);
        if (observing_ || stopped_) {
            return;
        }
        observing_ = true;
        // A strong pointer here would let the center's observer keep the subscription alive.
        std::weak_ptr<Conduit<Notification>> weak = shared_from_this();
        token_ = center_.addObserver(name_, object_, [weak](const Notification& notification) {
            if (auto self = weak.lock()) {
                self->send(notification);
            }
        });
    }

    void didStop() override {
        std::optional<NotificationCenter::ObserverToken> token;
        {
            std::lock_guard lock(lock_);
            stopped_ = true;
            token = std::exchange(token_, std::nullopt);
        }
        // Empty if no demand ever came; `stopped_` then prevents a late registration.
        if (token) {
            center_.removeObserver(*token);
        }
    }

private:
    NotificationCenter& center_;
    std::optional<Notification::Name> name_;
    const void* object_;
    std::mutex lock_;
    bool observing_ = false;
    bool stopped_ = false;
    std::optional<NotificationCenter::ObserverToken> token_;
};

} // namespace

Combine::AnyPublisher<Notification> NotificationCenter::publisher(std::optional<Notification::Name> name,
                                                                  const void* object) {
    // Captures the center by pointer, so it must outlive the publisher and its subscriptions.
    return Combine::AnyPublisher<Notification>::create(
        [this, name = std::move(name), object](std::shared_ptr<Combine::Subscriber<Notification>> subscriber) {
            std::make_shared<NotificationSubscription>(std::move(subscriber), *this, name, object)->start();
        });
}

} // namespace Foundation
