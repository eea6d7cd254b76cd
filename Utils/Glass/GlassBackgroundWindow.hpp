#pragma once

#include "Platform/AppKit/NSWindow.hpp"

namespace Utils {

// A borderless non-activating floating panel for short-lived glass content (hover submenus): drawn as active
// always, never key or main, on every desktop (also beside a full-screen application), out of cycling, no shadow.
class GlassBackgroundWindow : public NSPanel {
public:
    // A zero rectangle, non-activating, buffered, not deferred.
    GlassBackgroundWindow();
    GlassBackgroundWindow(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }

    static constexpr NSWindowCollectionBehavior collectionBehaviorMask =
        NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient |
        NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary;

private:
    void applyGlassPanelSetup();
};

} // namespace Utils
