#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Model/Identifiers.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Simulator {

// How the window server carries out the desktop operations that private calls hand it: each takes effect a while
// after the call returns, as on a Mac.
struct DesktopOperationBehaviour {
    // A new desktop appears this long after its creation was asked for, on `appearsOn` (nothing: the display with
    // the active menu bar), at the end of that display's desktops; or never.
    Concurrency::Duration creationDelay = Concurrency::milliseconds(250);
    std::optional<DisplayID> appearsOn;
    bool creationAppears = true;
    Concurrency::Duration removalDelay = Concurrency::milliseconds(250);
    Concurrency::Duration spaceMoveDelay = Concurrency::milliseconds(150);
    // A moved window joins its new desktop after `windowMoveDelay` and leaves its old ones `windowMoveOverlap`
    // later, so for a moment it is on both.
    Concurrency::Duration windowMoveDelay = Concurrency::milliseconds(100);
    Concurrency::Duration windowMoveOverlap = Concurrency::milliseconds(50);
};

// A system-wide keyboard shortcut of the window server ("switch to desktop 3", say).
struct SymbolicHotKey {
    std::uint16_t keyCode = 0;
    // Device-independent modifier flags (Control is 0x40000).
    std::uint64_t modifiers = 0;
    bool enabled = true;

    friend bool operator==(const SymbolicHotKey&, const SymbolicHotKey&) = default;
};

// One event posted into the window server's event stream, as the machine received it.
struct SyntheticEvent {
    enum class Destination { hidTap = 0, sessionTap = 1, annotatedSessionTap = 2, process = 100 };
    Destination destination = Destination::hidTap;
    // For events posted to one process.
    PID targetPID = 0;
    // 10 key down, 11 key up, 0 for an event without a type of its own (gestures).
    std::uint32_t type = 0;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    // Window-server coordinates.
    CGPoint location;
    std::uint64_t timestamp = 0;
    std::map<std::uint32_t, std::int64_t> integerFields;
    std::map<std::uint32_t, double> doubleFields;
    // Device data attached to a gesture event.
    std::vector<std::uint8_t> hidData;

    std::int64_t integerField(std::uint32_t field) const {
        auto found = integerFields.find(field);
        return found == integerFields.end() ? 0 : found->second;
    }
    double doubleField(std::uint32_t field) const {
        auto found = doubleFields.find(field);
        return found == doubleFields.end() ? 0 : found->second;
    }
};

// Window-server notification numbers the machine sends to registered procedures, each with a record that holds
// the window number (or 0) at byte 8.
namespace WindowServerEvents {
inline constexpr std::uint32_t windowAppeared = 1325;
inline constexpr std::uint32_t windowDisappeared = 1326;
inline constexpr std::uint32_t spaceChanged = 1401;
inline constexpr std::uint32_t frontChanged = 1508;
} // namespace WindowServerEvents

} // namespace Simulator
