/*
 * Reads the window number behind an accessibility element and keeps a successful answer on the
 * element object, falling back to a hash of the element when the read fails.
 */
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"

#include "Platform/Accessibility/AXPrivate.hpp"

#include <memory>

namespace WindowTools {

namespace {
// Only the address matters, as the key of the associated object; the value is not read.
const char windowIDKey = 0;
} // namespace

std::optional<CGWindowID> windowID(const AXUIElementRef& element) {
    AXError error = kAXErrorSuccess;
    return windowID(element, error);
}

std::optional<CGWindowID> windowID(const AXUIElementRef& element, AXError& error) {
    CGWindowID window = 0;
    error = _AXUIElementGetWindow(element, &window);
    if (error != kAXErrorSuccess) {
        return std::nullopt;
    }
    return window;
}

CGWindowID hashWindowID(const AXUIElementRef& element) {
    auto hash = static_cast<std::uint64_t>(CFHash(element));
    // Mixes both halves before truncating: 0x0000000100000002 gives 2 ^ 1 = 3.
    return static_cast<CGWindowID>(hash ^ (hash >> 32));
}

CGWindowID cachedWindowID(const AXUIElementRef& element) {
    if (!element) {
        return 0;
    }
    if (auto remembered = std::static_pointer_cast<CGWindowID>(element->associatedObject(&windowIDKey))) {
        return *remembered;
    }
    if (auto window = windowID(element)) {
        element->setAssociatedObject(&windowIDKey, std::make_shared<CGWindowID>(*window));
        return *window;
    }
    return hashWindowID(element);
}

} // namespace WindowTools
