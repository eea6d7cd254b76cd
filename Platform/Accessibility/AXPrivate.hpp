#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Data.hpp"

// Two private Accessibility functions the system links by name.

// The window-server number of a window element (of a button, its window's).
AXError _AXUIElementGetWindow(const AXUIElementRef& element, CGWindowID* window);

// An element made from a remote token: 20 bytes, the pid (32 bits) at 0, zero at 4, the word 0x636f636f at 8 and
// the element's number (64 bits) at 12, all in host byte order. Null for anything else. Nothing is asked of the
// application: an element that does not exist answers "invalid element" at its first request.
AXUIElementRef _AXUIElementCreateWithRemoteToken(const Foundation::Data& token);
