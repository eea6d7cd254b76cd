/*
 * Keeps registrations in a list under one mutex and delivers each posted notification to those
 * that match. A post copies the matching registrations under the lock, then calls their blocks
 * with the lock released. Removal takes a registration off the list and clears its flag, which a
 * post already under way reads before each call.
 */
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>

namespace Foundation {

struct NotificationCenter::Registration {
    std::uint64_t id = 0;
    std::optional<Notification::Name> name;
    const void* object = nullptr;
    Block block;

    // Cleared on removal; a post checks it right before each call, so a removed observer is not called again.
    std::atomic<bool> active{true};

    // An absent name or a null object acts as a wildcard; a given sender is compared by address.
    bool matches(const Notification& notification) const {
        return (!name || *name == notification.name) && (object == nullptr || object == notification.object);
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter& NotificationCenter::workspaceCenter() {
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter& NotificationCenter::distributedCenter() {
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::optional<Notification::Name> name,
                                                                  const void* object, Block block) {
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->object = object;
    registration->block = std::move(block);
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are not reused, so a second removal with the same token finds nothing and
    // returns.
    registration->id = ++nextID_;
    registrations_.push_back(registration);
    return ObserverToken(registration->id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    // Outlives the lock below, so if this is the last reference, the block and its captures are
    // destroyed after unlocking and their destructors may call this centre.
    std::shared_ptr<Registration> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [&](const auto& registration) { return registration->id == token.id_; });
        if (found == registrations_.end()) {
            return;
        }
        removed = *found;
        registrations_.erase(found);
    }
    removed->active.store(false, std::memory_order_release);
}

void NotificationCenter::post(const Notification& notification) {
    // Holds shared references, so a registration removed during the post stays alive until the
    // loop ends. Observers added meanwhile are not in this list and first hear the next post.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_) {
            if (registration->matches(notification)) {
                matching.push_back(registration);
            }
        }
    }
    for (const auto& registration : matching) {
        if (registration->active.load(std::memory_order_acquire)) {
            registration->block(notification);
        }
    }
}

void NotificationCenter::post(Notification::Name name, const void* object,
                              PropertyListValue::Dictionary userInfo) {
    Notification notification;
    notification.name = std::move(name);
    notification.object = object;
    notification.userInfo = std::move(userInfo);
    post(notification);
}

} // namespace Foundation
