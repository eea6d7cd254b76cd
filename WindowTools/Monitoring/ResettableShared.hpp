#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace WindowTools {

// The process-wide instance of a monitor: made on first use, dropped by tests so the next use makes a fresh one.
// Making it holds only this slot's lock; a dropped instance is released after the lock is given up, so its
// teardown may reach other shared instances.
template <class T> class ResettableShared {
public:
    template <class Make> std::shared_ptr<T> get(Make&& make) {
        std::lock_guard lock(mutex_);
        if (!instance_) {
            instance_ = std::forward<Make>(make)();
        }
        return instance_;
    }

    void reset() {
        std::shared_ptr<T> released;
        std::lock_guard lock(mutex_);
        released = std::move(instance_);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

// The one slot for T's process-wide instance.
template <class T> ResettableShared<T>& sharedSlot() {
    static ResettableShared<T> slot;
    return slot;
}

} // namespace WindowTools
