/*
 * Each query tests one bit of NSEvent's current button mask, whatever other buttons are held.
 */
#include "Utils/AppKit/NSEvent+MouseButtons.hpp"

#include "Platform/AppKit/NSEvent.hpp"

namespace Utils {

bool isLeftMouseButtonDown() { return (NSEvent::pressedMouseButtons() & 1) != 0; }

bool isRightMouseButtonDown() { return (NSEvent::pressedMouseButtons() & 2) != 0; }

} // namespace Utils
