#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <optional>

namespace WindowTools {

// The window number of a window element as the private read gives it; nothing when the read fails.
std::optional<CGWindowID> windowID(const AXUIElementRef& element);
// The same, with the read's result written to `error` in every case.
std::optional<CGWindowID> windowID(const AXUIElementRef& element, AXError& error);

// The window number of a window element: the one remembered on the element object, else the one the private
// read gives (then remembered on the object), else a 32-bit stand-in made from the element's hash. Never fails;
// a stand-in is a key for this element only and may equal another element's.
CGWindowID cachedWindowID(const AXUIElementRef& element);

// The element's hash folded into 32 bits.
CGWindowID hashWindowID(const AXUIElementRef& element);

} // namespace WindowTools
