/*
 * Keeps one process-wide switch for mouse coalescing, on at first and atomic, so threads can share
 * it without a lock.
 */
#include "Platform/AppKit/NSEvent.hpp"

#include <atomic>

namespace {

std::atomic<bool>& mouseCoalescingSwitch() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

} // namespace

bool NSEvent::isMouseCoalescingEnabled() { return mouseCoalescingSwitch().load(); }

void NSEvent::setMouseCoalescingEnabled(bool enabled) { mouseCoalescingSwitch().store(enabled); }
