#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSWindow;

// Input events of the simulated Mac's pointing device and keyboard, and the monitors through which an
// application watches them: local monitors see the events sent to this application (and may change or swallow
// them before the application handles them), global monitors see copies of the events sent to other
// applications. Monitors are called on the main thread, in the order the machine produced the events.

enum NSEventType : std::uint64_t {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeScrollWheel = 22,
    NSEventTypeOtherMouseDown = 25,
    NSEventTypeOtherMouseUp = 26,
    NSEventTypeOtherMouseDragged = 27,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
    NSEventTypeFlagsChanged = 12,
    // Tracking areas' events, made by the window for the views it holds.
    NSEventTypeMouseEntered = 8,
    NSEventTypeMouseExited = 9,
};

using NSEventMask = std::uint64_t;
inline constexpr NSEventMask NSEventMaskFromType(NSEventType type) { return NSEventMask{1} << type; }
inline constexpr NSEventMask NSEventMaskLeftMouseDown = NSEventMaskFromType(NSEventTypeLeftMouseDown);
inline constexpr NSEventMask NSEventMaskLeftMouseUp = NSEventMaskFromType(NSEventTypeLeftMouseUp);
inline constexpr NSEventMask NSEventMaskRightMouseDown = NSEventMaskFromType(NSEventTypeRightMouseDown);
inline constexpr NSEventMask NSEventMaskRightMouseUp = NSEventMaskFromType(NSEventTypeRightMouseUp);
inline constexpr NSEventMask NSEventMaskMouseMoved = NSEventMaskFromType(NSEventTypeMouseMoved);
inline constexpr NSEventMask NSEventMaskLeftMouseDragged = NSEventMaskFromType(NSEventTypeLeftMouseDragged);
inline constexpr NSEventMask NSEventMaskRightMouseDragged = NSEventMaskFromType(NSEventTypeRightMouseDragged);
inline constexpr NSEventMask NSEventMaskScrollWheel = NSEventMaskFromType(NSEventTypeScrollWheel);
inline constexpr NSEventMask NSEventMaskOtherMouseDown = NSEventMaskFromType(NSEventTypeOtherMouseDown);
inline constexpr NSEventMask NSEventMaskOtherMouseUp = NSEventMaskFromType(NSEventTypeOtherMouseUp);
inline constexpr NSEventMask NSEventMaskOtherMouseDragged = NSEventMaskFromType(NSEventTypeOtherMouseDragged);
inline constexpr NSEventMask NSEventMaskKeyDown = NSEventMaskFromType(NSEventTypeKeyDown);
inline constexpr NSEventMask NSEventMaskKeyUp = NSEventMaskFromType(NSEventTypeKeyUp);
inline constexpr NSEventMask NSEventMaskFlagsChanged = NSEventMaskFromType(NSEventTypeFlagsChanged);
inline constexpr NSEventMask NSEventMaskAny = ~NSEventMask{0};

// The modifier keys held during an event.
using NSEventModifierFlags = std::uint64_t;
inline constexpr NSEventModifierFlags NSEventModifierFlagCapsLock = 0x10000;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 0x20000;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 0x40000;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 0x80000;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 0x100000;
inline constexpr NSEventModifierFlags NSEventModifierFlagNumericPad = 0x200000;
inline constexpr NSEventModifierFlags NSEventModifierFlagHelp = 0x400000;
inline constexpr NSEventModifierFlags NSEventModifierFlagFunction = 0x800000;
inline constexpr NSEventModifierFlags NSEventModifierFlagDeviceIndependentFlagsMask = 0xFFFF0000;

class NSEvent : public NSObject {
public:
    struct Fields {
        NSEventType type = NSEventTypeMouseMoved;
        // Screen coordinates (origin at the bottom-left of the first screen, y up).
        CGPoint location;
        std::int64_t windowNumber = 0;
        std::int64_t buttonNumber = 0;
        std::int64_t clickCount = 0;
        CGFloat scrollingDeltaX = 0;
        CGFloat scrollingDeltaY = 0;
        double timestamp = 0;
        std::int64_t eventNumber = 0;
        // Key events.
        std::uint16_t keyCode = 0;
        NSEventModifierFlags modifierFlags = 0;
        // The window of this program the event was sent to, with the event's place in it (origin at the window's
        // bottom-left corner); events of other programs' windows have neither.
        std::weak_ptr<NSWindow> window;
        std::optional<CGPoint> windowLocation;
        // Key events: the text the key gives with the modifiers held, and without them.
        std::string characters;
        std::string charactersIgnoringModifiers;
        // Scroll events: deltas in points (a trackpad) rather than lines (a wheel).
        bool hasPreciseScrollingDeltas = false;
    };

    explicit NSEvent(Fields fields) : fields_(fields) {}

    NSEventType type() const { return fields_.type; }
    // In the window's coordinates for events sent to a window of this program; in screen coordinates otherwise.
    CGPoint locationInWindow() const { return fields_.windowLocation.value_or(fields_.location); }
    // Screen coordinates.
    CGPoint locationOnScreen() const { return fields_.location; }
    std::shared_ptr<NSWindow> window() const { return fields_.window.lock(); }
    const std::string& characters() const { return fields_.characters; }
    const std::string& charactersIgnoringModifiers() const { return fields_.charactersIgnoringModifiers; }
    const Fields& fields() const { return fields_; }
    std::int64_t windowNumber() const { return fields_.windowNumber; }
    std::int64_t buttonNumber() const { return fields_.buttonNumber; }
    std::int64_t clickCount() const { return fields_.clickCount; }
    CGFloat scrollingDeltaX() const { return fields_.scrollingDeltaX; }
    CGFloat scrollingDeltaY() const { return fields_.scrollingDeltaY; }
    // Seconds since the machine started.
    double timestamp() const { return fields_.timestamp; }
    std::int64_t eventNumber() const { return fields_.eventNumber; }
    // The virtual key code of a key event.
    std::uint16_t keyCode() const { return fields_.keyCode; }
    NSEventModifierFlags modifierFlags() const { return fields_.modifierFlags; }

    // The pointer now, in screen coordinates.
    static CGPoint mouseLocation();
    // Bit n is set while button n is down (0 left, 1 right): the device's state now, not an event's.
    static std::uint64_t pressedMouseButtons();

    // A local handler answers the event the application goes on with (the same, another, or null to swallow it).
    using LocalMonitorHandler = std::function<std::shared_ptr<NSEvent>(const std::shared_ptr<NSEvent>&)>;
    using GlobalMonitorHandler = std::function<void(const std::shared_ptr<NSEvent>&)>;

    // Each returns the monitor's token, for `removeMonitor`; null for an empty handler.
    static std::shared_ptr<NSObject> addLocalMonitorForEventsMatchingMask(NSEventMask mask,
                                                                         LocalMonitorHandler handler);
    static std::shared_ptr<NSObject> addGlobalMonitorForEventsMatchingMask(NSEventMask mask,
                                                                          GlobalMonitorHandler handler);
    // After it returns the monitor's handler is not called again (unless it is running at that moment).
    static void removeMonitor(const std::shared_ptr<NSObject>& monitor);

    // The application's own handling of every event, after the monitors: `toThisApplication` tells the events
    // sent to this program (which passed the local monitors) from those of other programs (which the global
    // monitors saw). The window layer installs one; while a sink or a monitor exists the process listens to
    // the machine's input. Returns a token for `removeApplicationEventSink`.
    using ApplicationEventSink = std::function<void(const std::shared_ptr<NSEvent>&, bool toThisApplication)>;
    static std::uint64_t addApplicationEventSink(ApplicationEventSink sink);
    static void removeApplicationEventSink(std::uint64_t token);

private:
    Fields fields_;

public:
    // The application-wide mouse-coalescing switch (on at start): while on, moves that queue up are merged.
    static bool isMouseCoalescingEnabled();
    static void setMouseCoalescingEnabled(bool enabled);

    bool hasPreciseScrollingDeltas() const { return fields_.hasPreciseScrollingDeltas; }
};
