#pragma once

#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Foundation/Notifications/Notification.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Foundation {

// Delivers notifications to the observers registered for them, synchronously on the posting thread. No lock
// is held while an observer runs, so observers may post, add and remove; an observer removed during a post is
// not called by that post afterwards (a call already running on another thread is not waited for).
class NotificationCenter {
public:
    // What `addObserver` returns; removal by token. Copies name the same registration.
    class ObserverToken {
    public:
        friend bool operator==(const ObserverToken&, const ObserverToken&) = default;

    private:
        friend class NotificationCenter;
        explicit ObserverToken(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    // The shared workspace's centre: application launches and exits, sleep and wake, desktop changes.
    static NotificationCenter& workspaceCenter();
    // The system-wide centre ("com.apple.screenIsLocked" and the like); here it is one centre per process.
    static NotificationCenter& distributedCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `name` nothing observes every name; `object` non-null observes only notifications from that sender.
    ObserverToken addObserver(std::optional<Notification::Name> name, const void* object, Block block);
    void removeObserver(const ObserverToken& token);

    // Notifications of `name` (every name when absent) from `object` (any sender when null) as a publisher that
    // never fails: the observer is added on the first demand and removed when the subscription ends.
    Combine::AnyPublisher<Notification> publisher(std::optional<Notification::Name> name, const void* object = nullptr);

    void post(const Notification& notification);
    void post(Notification::Name name, const void* object = nullptr,
              PropertyListValue::Dictionary userInfo = {});

private:
    struct Registration;

    std::mutex mutex_;
    std::uint64_t nextID_ = 0;
    std::vector<std::shared_ptr<Registration>> registrations_;
};

} // namespace Foundation
