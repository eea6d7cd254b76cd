#include "Platform/Simulator/ScreenColorSampling.hpp"

#include <utility>
#include <vector>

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
    tellStateObservers(true);
    return session;
}

void ScreenColorSampling::close(std::uint64_t session) {
    Handler dropped;
    {
        std::lock_guard lock(mutex_);
        if (session == 0 || session != session_) {
            return;
        }
        session_ = 0;
        // Destroyed after the lock is released: a handler's captures may do anything when they go.
        dropped = std::exchange(handler_, nullptr);
    }
    tellStateObservers(false);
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
    tellStateObservers(false);
    handler(sample);
    return true;
}

void ScreenColorSampling::tellStateObservers(bool isOpen) {
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : stateObservers_) {
            observers.push_back(observer);
        }
    }
    for (const auto& observer : observers) {
        observer(isOpen);
    }
}

void ScreenColorSampling::setColorSource(ColorSource source) {
    ColorSource replaced;
    std::lock_guard lock(mutex_);
    replaced = std::exchange(colorSource_, std::move(source));
}

std::optional<ScreenColorSampling::Sample> ScreenColorSampling::colorShownAt(double x, double y) const {
    ColorSource source;
    {
        std::lock_guard lock(mutex_);
        source = colorSource_;
    }
    return source ? source(x, y) : std::nullopt;
}

std::uint64_t ScreenColorSampling::addStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    stateObservers_.emplace(++lastStateObserver_, std::move(observer));
    return lastStateObserver_;
}

void ScreenColorSampling::removeStateObserver(std::uint64_t observer) {
    StateObserver removed;
    std::lock_guard lock(mutex_);
    if (auto found = stateObservers_.find(observer); found != stateObservers_.end()) {
        removed = std::move(found->second);
        stateObservers_.erase(found);
    }
}

} // namespace Simulator
