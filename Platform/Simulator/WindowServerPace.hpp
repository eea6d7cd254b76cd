#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Foundation {
class DispatchGroup;
}

namespace Simulator {

// How fast the window server answers. Every window-list call and every private call (the framework's
// functions and the linked CGS ones) starts here: it is counted under the thread that made it, and it can be
// made slow (each call blocks its caller for a set time on the runtime's clock) or stalled (each call blocks
// until the window server is released). Blocked callers count as idle, so virtual time moves on past them.
class WindowServerPace {
public:
    void setDelay(Concurrency::Duration delay);
    Concurrency::Duration delay() const;
    // Calls made from now on block until `release`.
    void stall();
    // Every call blocked by the stall goes on.
    void release();
    bool isStalled() const;

    // The start of one call, on the caller's thread.
    void beginCall();

    std::uint64_t callCount(std::thread::id thread) const;
    std::uint64_t totalCallCount() const;
    void resetCallCounts();

private:
    mutable std::mutex mutex_;
    Concurrency::Duration delay_{0};
    // Entered while stalled; callers wait for it to empty.
    std::shared_ptr<Foundation::DispatchGroup> stall_;
    std::map<std::thread::id, std::uint64_t> calls_;
};

} // namespace Simulator
