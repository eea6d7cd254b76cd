#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// One section of the focus-window picker: the recorded windows of one target desktop that can take the focus.
struct FocusWindowGroup {
    Foundation::UUID id;
    std::string title;
    std::vector<AXWindowSnapshot> windows;

    friend bool operator==(const FocusWindowGroup&, const FocusWindowGroup&) = default;
};

// The windows a profile offers as its focus window, grouped by the desktop they were recorded on, and the picker's
// reading of the stored choice. Pure functions of the profile.
class FocusWindowGroups {
public:
    FocusWindowGroups() = delete;

    // Every display's groups, displays and desktops in stored order.
    static std::vector<FocusWindowGroup> of(const WorkspaceProfile& profile);
    static std::vector<FocusWindowGroup> windowGroups(const WorkspaceProfile& profile, const TargetDisplay& display);
    // The desktop's section: its layout's windows that are neither minimised nor of a hidden application; none
    // without a layout or without such a window.
    static std::optional<FocusWindowGroup> windowGroup(const WorkspaceProfile& profile, const TargetDisplay& display,
                                                       const TargetDesktop& desktop);
    // "Desktop N", "Full Screen" or "Full Screen N".
    static std::string desktopLabel(const TargetDisplay& display, const TargetDesktop& desktop);

    // The picker's value: the stored focus window when one of the groups offers it, else none ("(Last Focus)").
    static std::optional<Foundation::UUID> selection(const WorkspaceProfile& profile,
                                                     const std::vector<FocusWindowGroup>& groups);
    // The profile with `chosen` as its focus window.
    static WorkspaceProfile choosing(WorkspaceProfile profile, const std::optional<Foundation::UUID>& chosen);
    // An item's title: the application's name, else its bundle identifier.
    static std::string itemTitle(const AXWindowSnapshot& window);
};

} // namespace Workspace
