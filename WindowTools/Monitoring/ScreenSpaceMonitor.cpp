/*
 * Keeps one screen's current desktop and its UUID up to date and serves them through free
 * functions that take the screen. make seeds the monitor from the observer's current state and
 * then subscribes; later states hop to the main queue before updateScreenSpace stores them.
 * screenSpaceMonitor caches the monitor on the screen object, while the observed functions bypass
 * it and ask the shared observer directly.
 */
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdio>
#include <mutex>

namespace WindowTools {

namespace {

std::mutex& monitorLock() {
    static std::mutex mutex;
    return mutex;
}

// Only the address serves as the association key; the value is irrelevant.
const char monitorKey = 0;

} // namespace

std::shared_ptr<ScreenSpaceMonitor> ScreenSpaceMonitor::make(const NSScreen& screen,
                                                             const std::shared_ptr<ScreenSpaceStateObserver>& observer) {
    auto monitor = std::make_shared<ScreenSpaceMonitor>();
    // Set before the early return below, so even a monitor without an identifier passes follows
    // and is reused rather than rebuilt on the next call.
    monitor->observer_ = observer;
    auto identifier = displayIdentifier(screen);
    if (identifier.empty()) {
        std::printf("❌ SpaceMonitor Init Failed: Could not get UUID for screen %s\n", screen.localizedName().c_str());
        return monitor;
    }
    monitor->targetScreenUUID_ = identifier;
    // Seeds synchronously, because states from the subscription arrive only after a trip through
    // the main queue.
    if (auto state = observer->state(identifier)) {
        monitor->updateScreenSpace(*state);
    }
    // The monitor owns the subscription, so a strong capture would form a cycle that keeps it
    // alive.
    std::weak_ptr<ScreenSpaceMonitor> weak = monitor;
    monitor->subscription_ = observer->statePublisher(identifier).sink([weak](const std::optional<ScreenSpaceState>& state) {
        if (!state) {
            return;
        }
        Foundation::DispatchQueue::main().async([weak, state = *state] {
            if (auto monitor = weak.lock()) {
                monitor->updateScreenSpace(state);
            }
        });
    });
    return monitor;
}

void ScreenSpaceMonitor::updateScreenSpace(const ScreenSpaceState& state) {
    auto chosen = state.space ? state.space : state.lastKnownSpace;
    if (!chosen) {
        return;
    }
    auto key = chosen->uuid();
    auto current = space_.value();
    // Sets the value only when identity or type differs, so a phase change on the same desktop is
    // not announced as a new one.
    if (!current || current->rawUUID != chosen->rawUUID || current->id64 != chosen->id64 ||
        current->type != chosen->type) {
        space_.setValue(chosen);
    }
    if (spaceUUID_.value() != key) {
        spaceUUID_.setValue(key);
    }
    CoreSupport::Logger::verbose("***", chosen->description());
}

std::shared_ptr<ScreenSpaceMonitor> screenSpaceMonitor(NSScreen& screen) {
    // Makes lookup and attachment one step, so two threads cannot each attach a monitor to the
    // same screen.
    std::lock_guard lock(monitorLock());
    auto observer = ScreenSpaceStateObserver::shared();
    // The cast is unchecked, so nothing but a ScreenSpaceMonitor may be stored under this key.
    if (auto existing = std::static_pointer_cast<ScreenSpaceMonitor>(screen.associatedObject(&monitorKey));
        existing && existing->follows(observer)) {
        return existing;
    }
    auto monitor = ScreenSpaceMonitor::make(screen, observer);
    screen.setAssociatedObject(&monitorKey, monitor);
    return monitor;
}

std::optional<DisplaySpace> monitoredSpace(NSScreen& screen) { return screenSpaceMonitor(screen)->space(); }

std::optional<std::string> monitoredSpaceUUID(NSScreen& screen) { return screenSpaceMonitor(screen)->spaceUUID(); }

Combine::AnyPublisher<std::optional<DisplaySpace>> monitoredSpacePublisher(NSScreen& screen) {
    return screenSpaceMonitor(screen)->spacePublisher();
}

std::optional<ScreenSpaceState> observedSpaceState(const NSScreen& screen) {
    return ScreenSpaceStateObserver::shared()->state(screen);
}

std::optional<std::string> observedSpaceUUID(const NSScreen& screen) {
    auto state = observedSpaceState(screen);
    return state ? state->spaceUUID() : std::nullopt;
}

Combine::AnyPublisher<std::optional<std::string>> observedSpaceUUIDPublisher(const NSScreen& screen) {
    return ScreenSpaceStateObserver::shared()->spaceUUIDPublisher(displayIdentifier(screen));
}

} // namespace WindowTools
