/*
 * Finds the window a simulated click reaches by listening to the machine's input events while it
 * clicks once; without a left mouse down the result is empty.
 */
#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/Model/InputEvent.hpp"

#include <optional>

namespace RestoreOverlayTesting {

// The window a click at a window-server point goes to.
inline std::optional<Simulator::WindowID> overlayClickTarget(Simulator::Machine& machine, CGPoint point) {
    std::optional<Simulator::WindowID> target;
    auto token = machine.input().addObserver([&](const Simulator::InputEvent& event) {
        if (event.type == Simulator::InputEventType::leftMouseDown) {
            target = event.window;
        }
    });
    machine.input().click(point);
    // The observer writes to a local by reference, so it must go before the function returns.
    machine.input().removeObserver(token);
    return target;
}

} // namespace RestoreOverlayTesting
