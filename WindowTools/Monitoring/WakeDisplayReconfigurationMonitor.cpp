/*
 * Turns CoreGraphics display-reconfiguration callbacks into a locked state and two streams. The C
 * callback looks its monitor up by the registered pointer and calls handleReconfiguration, which
 * updates the state under the lock, releases it, and hands the record and events to deliver on the
 * main thread. Lookup entry and system registration are kept in step: make() adds the entry first,
 * and the destructor removes it first.
 */
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"

#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"
#include "WindowTools/Monitoring/CallbackContexts.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"


namespace WindowTools {

namespace {

constexpr std::uint32_t beginConfigurationFlag = 0x1;
constexpr std::uint32_t addFlag = 0x10;
constexpr std::uint32_t removeFlag = 0x20;

void reconfigurationCallback(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* userInfo) {
    if (userInfo == nullptr) {
        return;
    }
    // The pointer serves only as a lookup key here, so a callback whose monitor has already left
    // the table is ignored.
    if (auto monitor = CallbackContexts<WakeDisplayReconfigurationMonitor>::find(userInfo)) {
        monitor->handleReconfiguration(display, static_cast<std::uint32_t>(flags));
    }
}


} // namespace

std::shared_ptr<WakeDisplayReconfigurationMonitor> WakeDisplayReconfigurationMonitor::shared() {
    return sharedSlot<WakeDisplayReconfigurationMonitor>().get([] { return make(); });
}

void WakeDisplayReconfigurationMonitor::resetSharedForTesting() { sharedSlot<WakeDisplayReconfigurationMonitor>().reset(); }

std::shared_ptr<WakeDisplayReconfigurationMonitor> WakeDisplayReconfigurationMonitor::make() {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is needed
    // because handleReconfiguration uses weak_from_this().
    std::shared_ptr<WakeDisplayReconfigurationMonitor> monitor(new WakeDisplayReconfigurationMonitor());
    // Entered before registration, so that a callback arriving right after it already finds the
    // monitor.
    CallbackContexts<WakeDisplayReconfigurationMonitor>::add(monitor);
    (void)CGDisplayRegisterReconfigurationCallback(reconfigurationCallback, monitor.get());
    return monitor;
}

WakeDisplayReconfigurationMonitor::~WakeDisplayReconfigurationMonitor() {
    CallbackContexts<WakeDisplayReconfigurationMonitor>::remove(this);
    (void)CGDisplayRemoveReconfigurationCallback(reconfigurationCallback, this);
}

WakeDisplayReconfigurationState WakeDisplayReconfigurationMonitor::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

// The list is never empty: flags 0x30 give displayRemoved, displayAdded, completed, and flags 0
// give completed alone.
std::vector<WakeDisplayReconfigurationEvent> WakeDisplayReconfigurationMonitor::events(std::uint32_t flags) {
    // The begin bit overrides the others: 0x11 gives only began.
    if (flags & beginConfigurationFlag) {
        return {WakeDisplayReconfigurationEvent::began};
    }
    std::vector<WakeDisplayReconfigurationEvent> list;
    if (flags & removeFlag) {
        list.push_back(WakeDisplayReconfigurationEvent::displayRemoved);
    }
    if (flags & addFlag) {
        list.push_back(WakeDisplayReconfigurationEvent::displayAdded);
    }
    list.push_back(WakeDisplayReconfigurationEvent::completed);
    return list;
}

void WakeDisplayReconfigurationMonitor::handleReconfiguration(std::uint32_t displayID, std::uint32_t flags) {
    Change change{displayID, flags, 0};
    std::vector<WakeDisplayReconfigurationEvent> list;
    {
        // The lock ties the generation to this callback's record. It is released before delivery,
        // because a subscriber calling state() would otherwise lock the same non-recursive mutex
        // again.
        std::lock_guard lock(lock_);
        state_.generation += 1;
        state_.isInProgress = (flags & beginConfigurationFlag) != 0;
        list = events(flags);
        change.generation = state_.generation;
    }
    if (Foundation::Thread::isMainThread()) {
        deliver(change, list);
        return;
    }
    // Off the main thread, delivery is queued with a weak pointer, so a pending delivery does not
    // keep the monitor alive and is dropped once it is gone.
    Foundation::DispatchQueue::main().async([weak = weak_from_this(), change, list] {
        if (auto monitor = weak.lock()) {
            monitor->deliver(change, list);
        }
    });
}

void WakeDisplayReconfigurationMonitor::deliver(const Change& change,
                                                const std::vector<WakeDisplayReconfigurationEvent>& events) const {
    details_.send(change);
    for (auto event : events) {
        subject_.send(event);
    }
}

} // namespace WindowTools
