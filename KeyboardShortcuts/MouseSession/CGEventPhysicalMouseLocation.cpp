/*
 * Remembers the pointer position from the latest event that this process did not post. One mutex
 * guards the shared state, so the tap's thread can record while other threads read. Readers get
 * the system's pointer location until something has been recorded.
 */
#include "KeyboardShortcuts/MouseSession/CGEventPhysicalMouseLocation.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

#include <mutex>

namespace KeyboardShortcuts::CGEventPhysicalMouseLocation {

namespace {

std::mutex& stateLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

State& sharedState() {
    static auto* state = new State();
    return *state;
}

} // namespace

CGPoint current() {
    {
        // The block ends the lock before the call to AppKit below, which therefore runs without
        // it.
        std::lock_guard lock(stateLock());
        if (sharedState().cocoaLocation) {
            return *sharedState().cocoaLocation;
        }
    }
    return NSEvent::mouseLocation();
}

State state() {
    std::lock_guard lock(stateLock());
    return sharedState();
}

void record(const CGEventRef& event) {
    if (CGEventGetIntegerValueField(event, kCGEventSourceUnixProcessID) ==
        Foundation::ProcessInfo::processInfo().processIdentifier()) {
        return;
    }
    auto timestamp = CGEventGetTimestamp(event);
    auto location = CGEventGetUnflippedLocation(event);
    std::lock_guard lock(stateLock());
    auto& state = sharedState();
    // When several events share a timestamp, the first one's location stands and the later ones
    // change nothing.
    if (!state.lastEventTimestamp || *state.lastEventTimestamp != timestamp) {
        state.cocoaLocation = location;
        state.lastEventTimestamp = timestamp;
    }
}

void resetForTesting() {
    std::lock_guard lock(stateLock());
    sharedState() = State{};
}

} // namespace KeyboardShortcuts::CGEventPhysicalMouseLocation
