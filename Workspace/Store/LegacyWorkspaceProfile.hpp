#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <nlohmann/json.hpp>

namespace Workspace {

// A profile as older versions stored it: one flat list of windows with one optional layout description.
struct LegacyWorkspaceProfile {
    Foundation::UUID id;
    std::string name;
    Finite<Foundation::Date> recordedAt;
    std::vector<AXWindowSnapshot> windows;
    std::optional<std::string> layoutSnapshot;
    std::optional<std::string> sfsymbol;
    std::optional<KeyboardShortcuts::Shortcut> shortcut;
    std::optional<Foundation::UUID> focusWindowID;

    // The profile of today's form that restores onto `displays`. The windows become one unassigned layout when
    // they all lie on one known display; otherwise the profile has no layout and must be recorded again. Window
    // records are copied as stored: their applications are never looked up again.
    WorkspaceProfile makeWorkspaceProfile(const std::vector<TargetDisplay>& displays) const;
};

// "id", "name", "recordedAt" and "windows" are required.
void to_json(nlohmann::json& json, const LegacyWorkspaceProfile& profile);
void from_json(const nlohmann::json& json, LegacyWorkspaceProfile& profile);

} // namespace Workspace
