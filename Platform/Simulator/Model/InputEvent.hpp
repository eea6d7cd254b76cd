#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <cstdint>
#include <optional>

namespace Simulator {

// Kinds of pointer and key events, numbered as the window server numbers them.
enum class InputEventType : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    // The keyboard's events, sent to the front application.
    keyDown = 10,
    keyUp = 11,
};

// One event of the machine's pointing device, as the window server hands it to one process.
struct InputEvent {
    InputEventType type = InputEventType::mouseMoved;
    // The pointer, in window-server coordinates (origin at the top-left of the primary display, y down).
    CGPoint location;
    // The process the event is sent to: the owner of the window under the pointer (or of the window that took
    // the button press a drag or release belongs to); 0 when no window is there.
    PID targetPID = 0;
    std::optional<WindowID> window;
    // 0 left, 1 right, 2 and up the other buttons.
    int buttonNumber = 0;
    int clickCount = 0;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    // Seconds on the continuous clock.
    double timestamp = 0;
    std::uint64_t eventNumber = 0;
    // Key events: the virtual key code and the modifier flags (Control is 0x40000).
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    // Scroll events: a trackpad's deltas are in points, a wheel's in lines.
    bool hasPreciseScrollingDeltas = false;

    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

} // namespace Simulator
