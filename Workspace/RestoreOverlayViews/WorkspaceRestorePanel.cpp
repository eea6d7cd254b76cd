#include "Workspace/RestoreOverlayViews/WorkspaceRestorePanel.hpp"

#include "Platform/AppKit/NSColor.hpp"

namespace Workspace {

WorkspaceRestorePanel::WorkspaceRestorePanel()
    : NSPanel(CGRectZero, NSWindowStyleMaskNonactivatingPanel, NSBackingStoreBuffered, false) {
    setFloatingPanel(true);
    setCollectionBehavior(overlayCollectionBehavior);
    setLevel(overlayLevel);
    setHidesOnDeactivate(false);
    setWorksWhenModal(true);
    setMovable(false);
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setHasShadow(false);
    setReleasedWhenClosed(false);
    setAnimationBehavior(NSWindowAnimationBehavior::none);
    setIgnoresMouseEvents(false);
}

} // namespace Workspace
