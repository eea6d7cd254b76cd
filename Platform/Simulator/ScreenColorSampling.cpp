#include "Platform/Simulator/ScreenColorSampling.hpp"

#include <utility>

namespace Simulator {

std::uint64_t ScreenColorSampling::open(Handler handler) {
    Handler replaced;
    std::uint64_t session = 0;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(handler_, std::move(handler));
        session = session_ = ++lastSession_;
    }
    if (replaced) {
        replaced(std::nullopt);
    }
    return session;
}

void ScreenColorSampling::close(std::uint64_t session) {
    Handler dropped;
    std::lock_guard lock(mutex_);
    if (session != 0 && session == session_) {
        session_ = 0;
        // Destroyed after the lock is released: a handler's captures may do anything when they go.
        dropped = std::exchange(handler_, nullptr);
    }
}

bool ScreenColorSampling::isOpen() const {
    std::lock_guard lock(mutex_);
    return session_ != 0;
}

bool ScreenColorSampling::pick(const Sample& sample) {
    return answer(sample);
}

bool ScreenColorSampling::cancel() {
    return answer(std::nullopt);
}

bool ScreenColorSampling::answer(std::optional<Sample> sample) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (session_ == 0) {
            return false;
        }
        session_ = 0;
        handler = std::exchange(handler_, nullptr);
    }
    handler(sample);
    return true;
}

} // namespace Simulator
