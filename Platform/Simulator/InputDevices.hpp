#pragma once

#include "Platform/Simulator/Model/InputEvent.hpp"
#include "Platform/Simulator/Model/WindowGrab.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace Simulator {

class Machine;

// The machine's pointing device: where the pointer is, which buttons are down, and the stream of events the
// window server sends to processes. Tests drive it (moves, presses, clicks, scrolls); each event passes the
// machine's event taps, and observers hear every event that survives them with its target process, on the
// thread that caused it, outside any lock, in order.
class InputDevices {
public:
    explicit InputDevices(Machine& machine) : machine_(machine) {}
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;

    // In window-server coordinates.
    CGPoint pointerLocation() const;
    // Bit n is set while button n is down.
    std::uint32_t pressedMouseButtons() const;

    // Moves the pointer: a move event, or a drag of the lowest button held.
    void movePointer(CGPoint location);
    // Puts the pointer somewhere without an event, as a warp does.
    void warpPointer(CGPoint location);
    void pressMouseButton(int button = 0);
    void releaseMouseButton(int button = 0);
    // Moves there (when the pointer is elsewhere), then presses and releases.
    void click(CGPoint location, int button = 0);
    void scroll(double deltaX, double deltaY);

    using Observer = std::function<void(const InputEvent&)>;
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t token);
    // How many observers listen now (nobody listens while nothing watches the pointer).
    std::size_t observerCount() const;

private:
    // Where an event goes: a process and the window there.
    using Target = std::pair<PID, std::optional<WindowID>>;

    // The front window that takes pointer events at a point, and its owner.
    Target hitTest(CGPoint location) const;
    void changeButton(int button, bool down);
    // Sends the event where a held press went, or else to what is under it; answers where it went.
    Target send(InputEvent event, const std::optional<Target>& grab);
    void post(InputEvent event);
    void notifyObservers(const InputEvent& event);

    Machine& machine_;
    mutable std::mutex mutex_;
    CGPoint location_{};
    std::uint32_t buttons_ = 0;
    // While a button is down, events go where the first press went.
    std::optional<Target> grab_;
    // What a press on another application's window holds (its title band, edges or a button) until release.
    std::optional<WindowGrab> windowGrab_;
    // The consent prompt's button a press went down on: true for "Allow".
    std::optional<bool> promptButton_;
    // What the window server does with a pointer event besides sending it: the Dock's clicks, pressing and dragging
    // other applications' windows.
    void actOnPointerEvent(const InputEvent& event);
    // The consent prompt's button at a point: true for "Allow", false for the other.
    std::optional<bool> consentPromptButton(CGPoint location) const;
    std::uint64_t nextEventNumber_ = 1;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Observer> observers_;

public:
    // A key the keyboard sends to an application (after the event taps and the hot keys), heard by the
    // observers in order with the pointer's events.
    void postKeyEvent(InputEvent event);

    // A trackpad's scroll: deltas in points (`scroll` is a wheel's, in lines).
    void scrollPrecisely(double deltaX, double deltaY);
};

} // namespace Simulator
