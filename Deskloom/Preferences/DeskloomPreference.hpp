#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"
#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Deskloom {

// The user's settings: the stage rail's look and place, stashing, the status item and desktop continuity.
// Stored as one JSON object; every field reads back by itself, so a damaged or older field costs only that
// field. The record has no equality: every assignment to the store counts as a change.
struct DeskloomPreference {
    struct WorkspaceStage {
        bool isHidden = false;
        Utils::LiquidGlassStyle glassEffectStyle{3};
        Workspace::WorkspaceStageConfiguration::ScreenSelection screen =
            Workspace::WorkspaceStageConfiguration::ScreenSelection::currentMouse();
        Workspace::WorkspaceStageConfiguration::Edge edge =
            Workspace::WorkspaceStageConfiguration::Edge::left;
        double gap = 0;
        // Seconds.
        double edgeHoverDwellDuration = 0.3;
        double edgeLeaveDismissDelay = 0.2;

        friend bool operator==(const WorkspaceStage&, const WorkspaceStage&) = default;
    };

    struct Stash {
        std::optional<KeyboardShortcuts::Shortcut> stashShortcut;
        std::optional<KeyboardShortcuts::Shortcut> resumeShortcut;
        // Clear the stash once it was restored successfully.
        bool clearAfterRestore = true;
        // On resume, desktops of displays that are not connected go to the main display.
        bool mergeOfflineDisplaysToMain = true;
        std::vector<std::string> defaultExcludedBundleIdentifiers;

        friend bool operator==(const Stash&, const Stash&) = default;
    };

    WorkspaceStage workspaceStage;
    Stash stash;
    bool showStatusBarMenu = true;
    bool isSpaceContinuityEnabled = true;
};

// The case name of a stage edge as stored and reported: "left", "right", "top" or "bottom".
const char* stageEdgeName(Workspace::WorkspaceStageConfiguration::Edge edge);

// Decoding throws only when the value is not an object; anything else falls back field by field.
void to_json(nlohmann::json& json, const DeskloomPreference& preference);
void from_json(const nlohmann::json& json, DeskloomPreference& preference);
void to_json(nlohmann::json& json, const DeskloomPreference::WorkspaceStage& stage);
void from_json(const nlohmann::json& json, DeskloomPreference::WorkspaceStage& stage);
void to_json(nlohmann::json& json, const DeskloomPreference::Stash& stash);
void from_json(const nlohmann::json& json, DeskloomPreference::Stash& stash);

} // namespace Deskloom

template <> struct std::hash<Deskloom::DeskloomPreference::WorkspaceStage> {
    std::size_t operator()(const Deskloom::DeskloomPreference::WorkspaceStage& stage) const noexcept;
};
template <> struct std::hash<Deskloom::DeskloomPreference::Stash> {
    std::size_t operator()(const Deskloom::DeskloomPreference::Stash& stash) const noexcept;
};
