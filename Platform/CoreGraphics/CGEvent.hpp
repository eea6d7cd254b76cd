#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Synthetic and observed input events: integer and double fields by number, flags, a location (window-server
// coordinates), a timestamp and, for gestures, attached device data. Posting hands the event to the simulated
// Mac's window server, which acts on it as a Mac would.
using CGEventField = std::uint32_t;
using CGEventFlags = std::uint64_t;
using CGKeyCode = std::uint16_t;
using CGEventTimestamp = std::uint64_t;
using CGEventSourceRef = const void*;

enum CGEventType : std::uint32_t {
    kCGEventNull = 0,
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventScrollWheel = 22,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
    // What a tap's callback receives when the system turned the tap off.
    kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};
enum CGEventTapLocation : std::uint32_t { kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2 };

inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;
inline constexpr CGEventField kCGMouseEventNumber = 0;
inline constexpr CGEventField kCGMouseEventClickState = 1;
inline constexpr CGEventField kCGMouseEventButtonNumber = 3;
inline constexpr CGEventField kCGKeyboardEventKeycode = 9;
inline constexpr CGEventField kCGScrollWheelEventDeltaAxis1 = 11;
inline constexpr CGEventField kCGScrollWheelEventDeltaAxis2 = 12;
// The process that posted the event (0 for the hardware's).
inline constexpr CGEventField kCGEventSourceUnixProcessID = 41;

class CGEvent {
public:
    std::int64_t integerValueField(CGEventField field) const {
        auto found = integerFields_.find(field);
        return found == integerFields_.end() ? 0 : found->second;
    }
    void setIntegerValueField(CGEventField field, std::int64_t value) { integerFields_[field] = value; }
    double doubleValueField(CGEventField field) const {
        auto found = doubleFields_.find(field);
        return found == doubleFields_.end() ? 0 : found->second;
    }
    void setDoubleValueField(CGEventField field, double value) { doubleFields_[field] = value; }

    CGEventType type = kCGEventNull;
    CGEventFlags flags = 0;
    CGPoint location{};
    CGEventTimestamp timestamp = 0;
    std::vector<std::uint8_t> attachedData;

    const std::map<CGEventField, std::int64_t>& integerFields() const { return integerFields_; }
    const std::map<CGEventField, double>& doubleFields() const { return doubleFields_; }

private:
    std::map<CGEventField, std::int64_t> integerFields_;
    std::map<CGEventField, double> doubleFields_;
};

using CGEventRef = std::shared_ptr<CGEvent>;
using CFDataRef = std::shared_ptr<const std::vector<std::uint8_t>>;

// An empty event at the pointer's location, stamped now.
CGEventRef CGEventCreate(CGEventSourceRef source);
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode keyCode, bool keyDown);
CGEventRef CGEventCreateCopy(const CGEventRef& event);

inline std::int64_t CGEventGetIntegerValueField(const CGEventRef& event, CGEventField field) {
    return event ? event->integerValueField(field) : 0;
}
inline void CGEventSetIntegerValueField(const CGEventRef& event, CGEventField field, std::int64_t value) {
    if (event) {
        event->setIntegerValueField(field, value);
    }
}
inline double CGEventGetDoubleValueField(const CGEventRef& event, CGEventField field) {
    return event ? event->doubleValueField(field) : 0;
}
inline void CGEventSetDoubleValueField(const CGEventRef& event, CGEventField field, double value) {
    if (event) {
        event->setDoubleValueField(field, value);
    }
}
inline CGEventFlags CGEventGetFlags(const CGEventRef& event) { return event ? event->flags : 0; }
inline void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags) {
    if (event) {
        event->flags = flags;
    }
}
inline CGPoint CGEventGetLocation(const CGEventRef& event) { return event ? event->location : CGPoint{}; }
inline void CGEventSetLocation(const CGEventRef& event, CGPoint location) {
    if (event) {
        event->location = location;
    }
}
// The location in screen coordinates (origin at the bottom-left of the primary display, y up).
CGPoint CGEventGetUnflippedLocation(const CGEventRef& event);
inline CGEventTimestamp CGEventGetTimestamp(const CGEventRef& event) { return event ? event->timestamp : 0; }
inline CGEventType CGEventGetType(const CGEventRef& event) { return event ? event->type : kCGEventNull; }

// Both stamp the event with this process as its poster (`kCGEventSourceUnixProcessID`). An event posted at a
// tap location passes the event taps from there on; one posted to a process goes straight to it.
void CGEventPost(CGEventTapLocation tap, const CGEventRef& event);
void CGEventPostToPid(std::int32_t pid, const CGEventRef& event);

// The event's serialised form: the version marker 00 00 00 02, the event, then any entries appended to it (two
// bytes of length, high byte first, two bytes of kind, the payload). Kind 0x10 0x6D attaches device data.
CFDataRef CGEventCreateData(const void* allocator, const CGEventRef& event);
// Null for bytes that are not a serialised event.
CGEventRef CGEventCreateFromData(const void* allocator, const CFDataRef& data);

// Moves the pointer without an event.
CGError CGWarpMouseCursorPosition(CGPoint point);
