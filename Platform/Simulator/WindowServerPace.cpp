#include "Platform/Simulator/WindowServerPace.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

namespace Simulator {

void WindowServerPace::setDelay(Concurrency::Duration delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

Concurrency::Duration WindowServerPace::delay() const {
    std::lock_guard lock(mutex_);
    return delay_;
}

void WindowServerPace::stall() {
    std::lock_guard lock(mutex_);
    if (!stall_) {
        stall_ = Foundation::DispatchGroup::make();
        stall_->enter();
    }
}

void WindowServerPace::release() {
    std::shared_ptr<Foundation::DispatchGroup> stall;
    {
        std::lock_guard lock(mutex_);
        stall = std::move(stall_);
    }
    if (stall) {
        stall->leave();
    }
}

bool WindowServerPace::isStalled() const {
    std::lock_guard lock(mutex_);
    return stall_ != nullptr;
}

void WindowServerPace::beginCall() {
    Concurrency::Duration delay{0};
    std::shared_ptr<Foundation::DispatchGroup> stall;
    {
        std::lock_guard lock(mutex_);
        ++calls_[std::this_thread::get_id()];
        delay = delay_;
        stall = stall_;
    }
    if (stall) {
        stall->wait();
    }
    if (delay > Concurrency::Duration::zero()) {
        Foundation::DispatchSemaphore never(0);
        never.wait(Concurrency::ContinuousClock::now() + delay);
    }
}

std::uint64_t WindowServerPace::callCount(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(thread);
    return found == calls_.end() ? 0 : found->second;
}

std::uint64_t WindowServerPace::totalCallCount() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [thread, count] : calls_) {
        total += count;
    }
    return total;
}

void WindowServerPace::resetCallCounts() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace Simulator
