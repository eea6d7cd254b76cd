#pragma once

#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <memory>
#include <optional>

namespace Foundation {

// `NotificationCenter.publisher(for:object:)`: every notification of that name (from that sender, when one is
// given) posted while a subscription lasts, on the posting thread. It never finishes. Each subscription observes
// the centre for itself and stops observing when cancelled. The centre must outlive its subscriptions (the shared
// centres live for the whole process).
class NotificationCenterPublisher final : public Combine::PublisherBase<NotificationCenterPublisher, Notification> {
public:
    NotificationCenterPublisher(NotificationCenter& center, std::optional<Notification::Name> name,
                                const void* object = nullptr)
        : center_(&center), name_(std::move(name)), object_(object) {}

    void receive(std::shared_ptr<Combine::Subscriber<Notification>> subscriber) const override {
        auto link = std::make_shared<Link>(std::move(subscriber), *center_);
        link->start();
        link->observe(name_, object_);
    }

private:
    class Link final : public Combine::Conduit<Notification> {
    public:
        Link(std::shared_ptr<Combine::Subscriber<Notification>> subscriber, NotificationCenter& center)
            : Combine::Conduit<Notification>(std::move(subscriber)), center_(center) {}

        void observe(const std::optional<Notification::Name>& name, const void* object) {
            std::weak_ptr<Link> weak = weakSelf<Link>();
            auto token = center_.addObserver(name, object, [weak](const Notification& notification) {
                if (auto link = weak.lock()) {
                    link->send(notification);
                }
            });
            bool stopped;
            {
                std::lock_guard lock(mutex_);
                token_ = token;
                stopped = stopped_;
            }
            // Cancelled while the observer was being added.
            if (stopped) {
                center_.removeObserver(token);
            }
        }

    protected:
        void didStop() override {
            std::optional<NotificationCenter::ObserverToken> token;
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
                token = std::exchange(token_, std::nullopt);
            }
            if (token) {
                center_.removeObserver(*token);
            }
        }

    private:
        NotificationCenter& center_;
        std::mutex mutex_;
        std::optional<NotificationCenter::ObserverToken> token_;
        bool stopped_ = false;
    };

    NotificationCenter* center_;
    std::optional<Notification::Name> name_;
    const void* object_;
};

} // namespace Foundation
