/*
 * Delays an action and drops it if a newer one arrives first. The pending item sits in workItem_
 * under lock_; replacing, cancelling and firing all take it out of there, so only one of them gets
 * it.
 */
#include "Utils/Concurrency/Debouncer.hpp"

namespace Utils {

void Debouncer::schedule(Concurrency::UniqueFunction<void()> action, double delay) {
    auto item = std::make_shared<Foundation::DispatchWorkItem>(std::move(action));
    std::shared_ptr<Foundation::DispatchWorkItem> old;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(workItem_, item);
    }
    if (old) {
        old->cancel();
    }
    std::weak_ptr<Debouncer> weakSelf = weak_from_this();
    // The queued closure holds weak references, so workItem_ stays the item's owner and a
    // destroyed debouncer runs nothing.
    std::weak_ptr<Foundation::DispatchWorkItem> weakItem = item;
    queue_.asyncAfter(Foundation::DispatchTime::after(delay), [weakSelf, weakItem] {
        auto self = weakSelf.lock();
        auto current = weakItem.lock();
        if (!self || !current) {
            return;
        }
        if (auto taken = self->takeIfCurrent(current)) {
            // The lock is already released, so the action may itself call schedule or cancel.
            taken->perform();
        }
    });
}

std::shared_ptr<Foundation::DispatchWorkItem>
Debouncer::takeIfCurrent(const std::shared_ptr<Foundation::DispatchWorkItem>& item) {
    std::lock_guard lock(lock_);
    if (workItem_ && workItem_ == item) {
        return std::exchange(workItem_, nullptr);
    }
    return nullptr;
}

void Debouncer::cancel() {
    std::shared_ptr<Foundation::DispatchWorkItem> taken;
    {
        std::lock_guard lock(lock_);
        taken = std::exchange(workItem_, nullptr);
    }
    if (taken) {
        taken->cancel();
    }
}

} // namespace Utils
