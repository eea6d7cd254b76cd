#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <optional>
#include <string>

namespace Workspace {

// One display's overlay panel: clear, shadowless, above the menu bar and the Dock, never key nor main, so the
// application is never activated by it.
class WorkspaceRestorePanel : public NSPanel {
public:
    static constexpr NSWindowLevel overlayLevel = 1000;
    static constexpr NSWindowCollectionBehavior overlayCollectionBehavior = 336;

    WorkspaceRestorePanel();

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }

    // The activity whose card the panel holds, and the display that card shows (none: every display).
    std::optional<Foundation::UUID> activityID;
    std::optional<std::string> displayIdentifier;
};

} // namespace Workspace
