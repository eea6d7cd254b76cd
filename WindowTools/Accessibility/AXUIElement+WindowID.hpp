#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

namespace WindowTools {

// The window number of a window element: the one remembered on the element object, else the one the private
// read gives (then remembered on the object), else a 32-bit stand-in made from the element's hash. Never fails;
// a stand-in is a key for this element only and may equal another element's.
CGWindowID cachedWindowID(const AXUIElementRef& element);

// The element's hash folded into 32 bits.
CGWindowID hashWindowID(const AXUIElementRef& element);

} // namespace WindowTools
