/*
 * Raises a window, activating the application first and skipping the main-window step for windows
 * that cannot become main.
 */
#include "WindowTools/Windows/NSWindow+BringToFront.hpp"

#include "Platform/AppKit/NSApplication.hpp"

namespace WindowTools {

void bringToFront(NSWindow& window) {
    NSApplication::shared().activateIgnoringOtherApps(true);
    window.makeKeyAndOrderFront();
    if (window.canBecomeMainWindow()) {
        window.makeMainWindow();
    }
    window.orderFrontRegardless();
}

} // namespace WindowTools
