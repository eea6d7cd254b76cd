#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Restore/WorkspaceDesktopLocation.hpp"
#include "Workspace/Store/BindingRelationship.hpp"
#include "Workspace/Store/TargetDisplay.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceRestoreMode.hpp"

#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// One saved workspace: its recorded layouts, the displays and desktops it restores onto, which layout goes onto
// which desktop, and its name, icon, shortcut and restore options. A value: it is edited as a copy and handed
// back to the store.
struct WorkspaceProfile {
    // Never changes after creation.
    Foundation::UUID id;
    std::string name;
    // When the profile was recorded or last re-recorded.
    Finite<Foundation::Date> recordedAt;
    // In the order shown to the user.
    std::vector<WorkspaceBinding> bindings;
    std::vector<TargetDisplay> displays;
    // A layout without a (valid) relationship is unassigned.
    std::vector<BindingRelationship> bindingRelationships;
    // The system symbol used as the profile's icon, and its tint.
    std::optional<std::string> sfsymbol;
    std::optional<SwiftUI::Color> symbolColor;
    std::optional<KeyboardShortcuts::Shortcut> shortcut;
    // The `uuid` of the recorded window to focus when a restore ends.
    std::optional<Foundation::UUID> focusWindowID;
    WorkspaceRestoreMode restoreMode = WorkspaceRestoreMode::partial;
    bool launchMissingWindows = true;
    // The display whose connection restores this profile automatically.
    std::optional<std::string> restoreOnDisplayConnection;
    // The layouts have to be recorded again before they are usable.
    bool needsRerecord = false;

    // Look-ups over the arrangement.
    std::vector<TargetDesktop> allDesktops() const;
    std::vector<AXWindowSnapshot> allWindows() const;
    // Relationships whose desktop exists in the profile.
    std::vector<BindingRelationship> validRelationships() const;
    // Layouts with windows and no valid relationship, in `bindings` order.
    std::vector<WorkspaceBinding> unassignedBindings() const;
    // The desktop of the layout's first relationship.
    std::optional<TargetDesktop> targetDesktop(const Foundation::UUID& bindingID) const;
    // The desktop's position among its display's regular desktops; nothing for a full-screen desktop.
    std::optional<std::int64_t> desktopIndex(const Foundation::UUID& desktopID) const;
    // The displays a restore needs: in full mode every display with a desktop; in partial mode the displays
    // whose desktops hold a layout with windows.
    std::set<std::string> requiredDisplayIdentifiers() const;
    // The colour shown for the symbol when the profile has none: the icon colour of its first window's
    // application, cached per bundle identifier.
    std::optional<SwiftUI::Color> defaultSymbolColor() const;

    // Throws `WorkspaceRestoreError` (missingDesktopMappings, invalidDesktopConfiguration, invalidDesktopMapping)
    // for the first problem found.
    void validateDesktopConfiguration() const;
    // The live screen and desktop of the layout's desktop; nothing when the layout has no relationship. Throws
    // invalidDesktopMapping when that desktop is missing or full screen, and the resolution's own errors.
    std::optional<WorkspaceRestoreSpaceResolution> resolveSpace(const Foundation::UUID& bindingID) const;

    // Editing. A refused operation (nothing or false) leaves the profile unchanged.
    // A regular desktop before the display's first full-screen desktop; refused for an empty identifier and on a
    // display that already has 16 regular desktops. An unknown display is appended first.
    std::optional<TargetDesktop> addDesktop(const WorkspaceDisplaySnapshot& display);
    std::optional<TargetDesktop> addFullScreenDesktop(const WorkspaceDisplaySnapshot& display);
    // The display goes with its last desktop; relationships to the desktop go; layouts stay.
    bool removeDesktop(const Foundation::UUID& desktopID);
    bool removeDisplay(const std::string& displayIdentifier);
    // Puts the layout on the desktop (its previous occupant becomes unassigned), or unassigns it.
    bool assign(const Foundation::UUID& bindingID, const std::optional<Foundation::UUID>& desktopID);
    // Like `assign`, but the occupant moves to the layout's former desktop; the layout's kind (full screen or
    // not) must match the desktop's.
    bool moveBinding(const Foundation::UUID& bindingID, const Foundation::UUID& desktopID);
    // Unassigns the layout and places it just before another unassigned layout (at the end without one).
    bool unassignBinding(const Foundation::UUID& bindingID, const std::optional<Foundation::UUID>& beforeBindingID);
    // Links a freshly recorded layout to the desktop at its recorded location, adding desktops as needed.
    void attachRecordedBinding(const Foundation::UUID& bindingID, const std::optional<WorkspaceDesktopLocation>& location);

    friend bool operator==(const WorkspaceProfile&, const WorkspaceProfile&) = default;

private:
    TargetDisplay& displayFor(const WorkspaceDisplaySnapshot& snapshot);
    const WorkspaceBinding* binding(const Foundation::UUID& bindingID) const;
    bool hasDesktop(const Foundation::UUID& desktopID) const;
    void removeRelationships(const std::function<bool(const BindingRelationship&)>& matches);
};

// Where the icon colour of an application comes from. Without one installed there is none, and profiles without a
// colour of their own show none.
using ApplicationSymbolColorSource = std::function<std::optional<SwiftUI::Color>(const WindowTools::ApplicationInfo&)>;
void setApplicationSymbolColorSource(ApplicationSymbolColorSource source);
// Forgets every colour `defaultSymbolColor` has cached.
void resetDefaultSymbolColorCache();

// "id", "name" and "recordedAt" are required; everything else falls back to its default. Lists keep the
// entries they can read.
void to_json(nlohmann::json& json, const WorkspaceProfile& profile);
void from_json(const nlohmann::json& json, WorkspaceProfile& profile);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceProfile> {
    std::size_t operator()(const Workspace::WorkspaceProfile& profile) const noexcept;
};
