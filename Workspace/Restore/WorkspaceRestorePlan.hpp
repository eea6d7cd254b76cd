#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace Workspace {

// How the live window standing for a saved window was found.
enum class WorkspaceRestoreAction { sameWindowID, sameBundleID, materializeMissingWindow };

template <> struct RestoreRawTextNames<WorkspaceRestoreAction> {
    static constexpr std::array<std::string_view, 3> names{"sameWindowID", "sameBundleID", "materializeMissingWindow"};
};

// Why a restore runs: an automatic restore on a display's connection, or any other start. Never stored.
enum class WorkspaceRestorePolicy { completeWorkspace, displayConnection };

// What a restore does for one saved window: the live window that stands for it, where it must end and which
// saved states it takes back.
struct WorkspaceRestorePlan {
    Foundation::UUID snapshotUUID;
    CGWindowID liveWindowID = 0;
    std::string targetDisplayIdentifier;
    // Relative to the top-left corner of the target display's visible area.
    CGRect targetFrame = CGRectZero;
    // The raw text of a `WorkspaceRestoreAction`; stored texts are kept as read.
    std::string action;
    bool usedFallback = false;
    bool isFloating = false;
    bool isFilledScreen = false;
    bool isMinimized = false;
    bool isFullScreen = false;
    bool appHidden = false;
    bool restoresWindowState = false;
    // Cleared only when the live window already stands where the plan wants it.
    bool requiresWindowMove = true;

    // Frames compare as rectangles: the same area in either sign convention is equal, a null frame equals only
    // a null frame.
    friend bool operator==(const WorkspaceRestorePlan& a, const WorkspaceRestorePlan& b);
};

// The six identifying fields are required; a missing flag reads false, except "requiresWindowMove", which reads
// true (plans written before it existed still have to be moved).
void to_json(nlohmann::json& json, const WorkspaceRestorePlan& plan);
void from_json(const nlohmann::json& json, WorkspaceRestorePlan& plan);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceRestoreAction> : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreAction> {};
template <> struct std::hash<Workspace::WorkspaceRestorePlan> {
    std::size_t operator()(const Workspace::WorkspaceRestorePlan& plan) const noexcept;
};
