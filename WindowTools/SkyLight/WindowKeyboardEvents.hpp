#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

#include <cstdint>

namespace WindowTools {

// Synthetic key presses sent straight to one process.
struct WindowKeyboardEvents {
    // Key down, then key up, both with exactly `flags`; nothing when either event cannot be made.
    static void postKeyPress(CGKeyCode keyCode, CGEventFlags flags, std::int32_t pid,
                             CGEventSourceRef source = nullptr);
};

// Waits, for a little over half a second at most, until the window server lists the window on the desktop: six
// checks with growing pauses between them (20, 50, 100, 180 and 280 ms). Runs on the shared pool; a cancelled
// caller gets the remaining checks back to back.
Concurrency::Task<bool> waitForWindow(CGWindowID window, std::uint64_t spaceID);

} // namespace WindowTools
