/*
 * Both constructors end in one setup step that leaves only the content visible, floating above
 * normal windows and fixed in place.
 */
#include "Utils/Glass/GlassBackgroundWindow.hpp"

namespace Utils {

GlassBackgroundWindow::GlassBackgroundWindow()
    : GlassBackgroundWindow(CGRectZero, NSWindowStyleMaskNonactivatingPanel, NSBackingStoreBuffered, false) {}

GlassBackgroundWindow::GlassBackgroundWindow(CGRect contentRect, NSWindowStyleMask styleMask,
                                             NSBackingStoreType backing, bool defer)
    : NSPanel(contentRect, styleMask, backing, defer) {
    applyGlassPanelSetup();
}

void GlassBackgroundWindow::applyGlassPanelSetup() {
    setCollectionBehavior(collectionBehaviorMask);
    setLevel(NSFloatingWindowLevel);
    setHasShadow(false);
    setBackgroundColor(NSColor::clearColor());
    // The clear background shows what lies behind only when the window is not opaque.
    setOpaque(false);
    setMovable(false);
}

} // namespace Utils
