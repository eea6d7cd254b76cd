/*
 * Builds the list from which a profile's focus window is picked: one group per desktop, with a
 * title and its visible windows. FocusWindowGroups::of goes through the displays in profile order,
 * windowGroups through the desktops of one display, and windowGroup finds the layout bound to a
 * desktop or yields nothing. selection then checks the profile's stored choice against the
 * finished groups, and choosing returns a profile with a new one.
 */
#include "Workspace/Manage/FocusWindowGroups.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <algorithm>

namespace Workspace {

namespace {

// A desktop's place among `desktops`, from 0; 0 when it is not there.
long long position(const std::vector<TargetDesktop>& desktops, const Foundation::UUID& desktopID) {
    const auto found = std::find_if(desktops.begin(), desktops.end(),
                                    [&](const TargetDesktop& desktop) { return desktop.id == desktopID; });
    return found == desktops.end() ? 0 : static_cast<long long>(found - desktops.begin());
}

} // namespace

std::vector<FocusWindowGroup> FocusWindowGroups::of(const WorkspaceProfile& profile) {
    std::vector<FocusWindowGroup> groups;
    for (const auto& display : profile.displays) {
        auto displayGroups = windowGroups(profile, display);
        groups.insert(groups.end(), std::make_move_iterator(displayGroups.begin()),
                      std::make_move_iterator(displayGroups.end()));
    }
    return groups;
}

std::vector<FocusWindowGroup> FocusWindowGroups::windowGroups(const WorkspaceProfile& profile,
                                                              const TargetDisplay& display) {
    std::vector<FocusWindowGroup> groups;
    for (const auto& desktop : display.desktops) {
        if (auto group = windowGroup(profile, display, desktop)) {
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

// Goes from the desktop to its relationship and from there to the binding, taking the first match
// each time. A desktop without a relationship, whose binding is gone, or with no visible window
// gets no group, so a returned group has at least one window.
std::optional<FocusWindowGroup> FocusWindowGroups::windowGroup(const WorkspaceProfile& profile,
                                                               const TargetDisplay& display,
                                                               const TargetDesktop& desktop) {
    const auto relationship =
        std::find_if(profile.bindingRelationships.begin(), profile.bindingRelationships.end(),
                     [&](const BindingRelationship& candidate) { return candidate.desktopID == desktop.id; });
    if (relationship == profile.bindingRelationships.end()) {
        return std::nullopt;
    }
    const auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                      [&](const WorkspaceBinding& candidate) {
                                          return candidate.id == relationship->bindingID;
                                      });
    if (binding == profile.bindings.end()) {
        return std::nullopt;
    }
    std::vector<AXWindowSnapshot> windows;
    // Minimised windows and those of hidden applications are not offered as a focus window.
    std::copy_if(binding->windows.begin(), binding->windows.end(), std::back_inserter(windows),
                 [](const AXWindowSnapshot& window) { return !window.isMinimized && !window.appHidden; });
    if (windows.empty()) {
        return std::nullopt;
    }
    const auto resolved = display.display.resolvedName();
    // A name that is absent or empty gives way to the display identifier, so the title does not
    // begin with a bare dash.
    const auto displayName =
        resolved && !resolved->empty() ? *resolved : display.display.displayIdentifier;
    return FocusWindowGroup{desktop.id, displayName + " - " + desktopLabel(display, desktop), std::move(windows)};
}

// Numbers count from 1 within one kind. Regular, full-screen, regular reads "Desktop 1", "Full
// Screen", "Desktop 2" before translation; a second full-screen desktop turns the labels into
// "Full Screen 1" and "Full Screen 2".
std::string FocusWindowGroups::desktopLabel(const TargetDisplay& display, const TargetDesktop& desktop) {
    using WorkspaceResourceBundle::localizedFormat;
    using WorkspaceResourceBundle::localizedString;
    if (desktop.isFullScreen) {
        const auto fullScreen = display.fullScreenDesktops();
        if (fullScreen.size() < 2) {
            return localizedString("Full Screen");
        }
        return localizedFormat("Full Screen %lld", {position(fullScreen, desktop.id) + 1});
    }
    return localizedFormat("Desktop %lld", {position(display.regularDesktops(), desktop.id) + 1});
}

// Returns the stored choice only if its window is in one of the groups. If that window was
// recorded as minimised, for instance, the result is empty, while the profile keeps its stored
// value.
std::optional<Foundation::UUID> FocusWindowGroups::selection(const WorkspaceProfile& profile,
                                                             const std::vector<FocusWindowGroup>& groups) {
    if (!profile.focusWindowID) {
        return std::nullopt;
    }
    for (const auto& group : groups) {
        for (const auto& window : group.windows) {
            if (window.uuid == *profile.focusWindowID) {
                return profile.focusWindowID;
            }
        }
    }
    return std::nullopt;
}

// Works on its own copy, so the caller's profile changes only if the result is assigned back. An
// empty choice clears the focus window, and the identifier is not checked against the groups.
WorkspaceProfile FocusWindowGroups::choosing(WorkspaceProfile profile, const std::optional<Foundation::UUID>& chosen) {
    profile.focusWindowID = chosen;
    return profile;
}

// An application without a localised name is shown by its bundle identifier.
std::string FocusWindowGroups::itemTitle(const AXWindowSnapshot& window) {
    if (!window.appInfo.localizedName.empty()) {
        return window.appInfo.localizedName;
    }
    return window.bundleIdentifier();
}

} // namespace Workspace
