#pragma once

#include "Platform/CoreGraphics/CFRunLoop.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Simulator {
class Machine;
class EventTapDelivery;
} // namespace Simulator

// Event taps over the simulated Mac's event stream. A tap is a port: events reach its callback on the run
// loop its run-loop source was added to, one at a time, in order. A filtering tap's callback answers the
// event that goes on (the same one, another, or null to delete it); the machine waits for that answer up to
// its tap timeout, then lets the event through and disables the tap, whose callback then gets
// `kCGEventTapDisabledByTimeout`. A listen-only tap's answer is ignored.

using CGEventMask = std::uint64_t;
enum CGEventTapPlacement : std::uint32_t { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
enum CGEventTapOptions : std::uint32_t { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

// The bit of one event type in a mask; none for types of 64 and above.
constexpr CGEventMask CGEventMaskBit(std::uint32_t type) {
    return type < 64 ? CGEventMask{1} << type : 0;
}

// Which tap a callback runs for.
struct CGEventTapProxyRecord;
using CGEventTapProxy = const CGEventTapProxyRecord*;
using CGEventTapCallBack = CGEventRef (*)(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                          void* userInfo);

class CFMachPort;
using CFMachPortRef = std::shared_ptr<CFMachPort>;

// Null when the machine refuses the tap (a filtering tap without Accessibility trust, a failure the test
// asked for) or when there is no callback. The tap is enabled; `userInfo` is handed to the callback, not
// retained.
CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement,
                               CGEventTapOptions options, CGEventMask eventsOfInterest,
                               CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(const CFMachPortRef& tap, bool enable);
bool CGEventTapIsEnabled(const CFMachPortRef& tap);

// The port's one source; made on the first call, the same one after.
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(const void* allocator, const CFMachPortRef& port,
                                                 CFIndex order);
// Removes the tap: its source is invalidated and events still waiting for it go on unchanged.
void CFMachPortInvalidate(const CFMachPortRef& port);
bool CFMachPortIsValid(const CFMachPortRef& port);

class CFMachPort : public std::enable_shared_from_this<CFMachPort> {
public:
    ~CFMachPort();
    CFMachPort(const CFMachPort&) = delete;
    CFMachPort& operator=(const CFMachPort&) = delete;

private:
    friend CFMachPortRef CGEventTapCreate(CGEventTapLocation, CGEventTapPlacement, CGEventTapOptions,
                                          CGEventMask, CGEventTapCallBack, void*);
    friend void CGEventTapEnable(const CFMachPortRef&, bool);
    friend bool CGEventTapIsEnabled(const CFMachPortRef&);
    friend CFRunLoopSourceRef CFMachPortCreateRunLoopSource(const void*, const CFMachPortRef&, CFIndex);
    friend void CFMachPortInvalidate(const CFMachPortRef&);
    friend bool CFMachPortIsValid(const CFMachPortRef&);

    CFMachPort(CGEventTapCallBack callback, void* userInfo);
    // Takes one delivery from the machine; false when the caller is this tap's own callback.
    bool receive(const std::shared_ptr<Simulator::EventTapDelivery>& delivery);
    // On the source's run loop: hands each waiting delivery to the callback.
    void drain();
    void invalidate();

    const CGEventTapCallBack callback_;
    void* const userInfo_;
    std::unique_ptr<CGEventTapProxyRecord> proxy_;
    mutable std::mutex mutex_;
    std::weak_ptr<Simulator::Machine> machine_;
    std::uint64_t tap_ = 0;
    bool valid_ = true;
    std::deque<std::shared_ptr<Simulator::EventTapDelivery>> pending_;
    CFRunLoopSourceRef source_;
};
