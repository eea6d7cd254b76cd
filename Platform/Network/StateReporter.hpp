#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace Network::detail {

// The current state of a connection or listener and the handler that hears of each change. The handler can be
// set or cleared from any thread; reports come from the object's queue.
template <class State> class StateReporter {
public:
    void setHandler(std::function<void(State)> handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    State current() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // Records the state without telling anyone (a change before the object has a queue).
    void record(State state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }

    void report(State state) {
        std::function<void(State)> handler;
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            handler = handler_;
        }
        if (handler) {
            handler(std::move(state));
        }
    }

private:
    mutable std::mutex mutex_;
    std::function<void(State)> handler_;
    State state_;
};

} // namespace Network::detail
