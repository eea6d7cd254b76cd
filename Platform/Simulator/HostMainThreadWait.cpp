#include "Platform/Simulator/HostMainThreadWait.hpp"

#include <mutex>

namespace Simulator {
namespace {

std::mutex waitMutex;
HostMainThreadWait installedWait;

} // namespace

void setHostMainThreadWait(HostMainThreadWait wait) {
    std::lock_guard lock(waitMutex);
    installedWait = std::move(wait);
}

std::function<bool(const std::function<bool()>&, Concurrency::Instant)> hostMainThreadWait() {
    std::lock_guard lock(waitMutex);
    return installedWait.wait;
}

void wakeHostMainThreadWait() {
    // Under the lock: a host that removes its wait is never woken after.
    std::lock_guard lock(waitMutex);
    if (installedWait.wake) {
        installedWait.wake();
    }
}

} // namespace Simulator
