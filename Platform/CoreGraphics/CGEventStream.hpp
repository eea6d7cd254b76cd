#pragma once

#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/Simulator/Model/WindowServerControl.hpp"

// Between this layer's events and the simulated Mac's event stream.
namespace CGEventStream {

// The key code is read from `kCGKeyboardEventKeycode`.
Simulator::SyntheticEvent toStream(const CGEvent& event);
CGEventRef fromStream(const Simulator::SyntheticEvent& event);

} // namespace CGEventStream
