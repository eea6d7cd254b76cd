#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// Apple-prefixed names stay global, as on the platform.
// The root of objects that carry associated values, as the platform's object runtime lets any object do:
// a value attached under a private key lives exactly as long as its owner.
class NSObject {
public:
    NSObject() = default;
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    std::shared_ptr<void> associatedObject(const void* key) const {
        std::lock_guard lock(associationsLock_);
        auto it = associations_.find(key);
        return it == associations_.end() ? nullptr : it->second;
    }

    // Attaches `value` under `key` (replacing any earlier value); null removes the association.
    void setAssociatedObject(const void* key, std::shared_ptr<void> value) {
        std::shared_ptr<void> previous;
        std::lock_guard lock(associationsLock_);
        if (value) {
            auto& slot = associations_[key];
            previous = std::exchange(slot, std::move(value));
        } else if (auto it = associations_.find(key); it != associations_.end()) {
            previous = std::move(it->second);
            associations_.erase(it);
        }
    }

    // Returns the value under `key`, attaching the one `make` creates when there is none; one winner when two
    // threads ask at once.
    template <class T, class Make> std::shared_ptr<T> associatedObject(const void* key, Make make) {
        std::lock_guard lock(associationsLock_);
        auto& slot = associations_[key];
        if (!slot) {
            slot = make();
        }
        return std::static_pointer_cast<T>(slot);
    }

private:
    mutable std::mutex associationsLock_;
    std::unordered_map<const void*, std::shared_ptr<void>> associations_;
};

