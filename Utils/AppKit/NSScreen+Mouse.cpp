/*
 * Reads the pointer location once and tests it against each screen's frame in turn, so one reading
 * decides the answer.
 */
#include "Utils/AppKit/NSScreen+Mouse.hpp"

#include "Platform/AppKit/NSEvent.hpp"

namespace Utils {

std::shared_ptr<NSScreen> screenWithMouse() {
    auto location = NSEvent::mouseLocation();
    for (auto& screen : NSScreen::screens()) {
        if (CGRectContainsPoint(screen->frame(), location)) {
            return screen;
        }
    }
    return nullptr;
}

} // namespace Utils
