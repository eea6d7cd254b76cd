#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"
#include "Workspace/Restore/WorkspaceRestoreIssue.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolutionSource.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a restore did, per binding, desktop and display, and as a whole. The restore engine sets every status;
// the records derive none. Read as JSON through the lenient keyed coding; a list reads only when every element
// does.
namespace Workspace {

enum class WorkspaceRestoreResultStatus { completed, cancelled, emptyProfile, partiallyCompleted, warning };

template <> struct RestoreRawTextNames<WorkspaceRestoreResultStatus> {
    static constexpr std::array<std::string_view, 5> names{"completed", "cancelled", "emptyProfile",
                                                           "partiallyCompleted", "warning"};
};

struct WorkspaceRestoreBindingResult {
    Foundation::UUID bindingID;
    std::string displayIdentifier;
    WorkspaceRestoreResultStatus status = WorkspaceRestoreResultStatus::completed;
    std::optional<WorkspaceRestoreSpaceResolutionSource> spaceResolutionSource;
    std::int64_t createdSpaceCount = 0;
    std::vector<WorkspaceRestoreIssue> issues;

    std::vector<WorkspaceRestoreIssue> errorIssues() const;
    std::vector<WorkspaceRestoreIssue> warningIssues() const;
    std::vector<WorkspaceRestoreIssue> successIssues() const;
    // The warnings' messages in order, repeats kept, one per line; nothing without a warning.
    std::optional<std::string> warningMessages() const;

    friend bool operator==(const WorkspaceRestoreBindingResult&, const WorkspaceRestoreBindingResult&) = default;
};

struct WorkspaceRestoreDesktopResult {
    Foundation::UUID desktopID;
    std::string displayIdentifier;
    std::int64_t index = 0;
    std::optional<std::string> targetSpaceUUID;
    std::optional<std::string> layoutSnapshot;
    WorkspaceRestoreResultStatus status = WorkspaceRestoreResultStatus::completed;
    bool didClean = false;
    bool didApplyLayout = false;
    bool didSkipUnchangedLayout = false;

    friend bool operator==(const WorkspaceRestoreDesktopResult&, const WorkspaceRestoreDesktopResult&) = default;
};

struct WorkspaceRestoreDisplayResult {
    std::string displayIdentifier;
    std::int64_t createdDesktopCount = 0;
    std::int64_t deletedDesktopCount = 0;
    WorkspaceRestoreResultStatus status = WorkspaceRestoreResultStatus::completed;

    friend bool operator==(const WorkspaceRestoreDisplayResult&, const WorkspaceRestoreDisplayResult&) = default;
};

// The result of a restore, or, while a restore runs, the working result of one desktop.
struct WorkspaceRestoreResult {
    std::optional<Foundation::UUID> profileID;
    WorkspaceRestoreResultStatus status = WorkspaceRestoreResultStatus::completed;
    std::optional<std::string> targetSpaceUUID;
    std::optional<WorkspaceRestoreSpaceResolutionSource> spaceResolutionSource;
    std::optional<std::string> layoutSnapshot;
    bool shouldRestoreBSPTree = false;
    bool preservesTargetSpaceWindowFrames = false;
    bool requiresTargetSpaceWindowCountChange = false;
    std::vector<WorkspaceRestorePlan> plans;
    std::vector<CGWindowID> restoredWindowIDs;
    std::vector<WorkspaceRestoreBindingResult> bindings;
    std::vector<WorkspaceRestoreDesktopResult> desktops;
    std::vector<WorkspaceRestoreDisplayResult> displays;

    // The issues of all bindings in order, each distinct issue once, where it first appears.
    std::vector<WorkspaceRestoreIssue> issues() const;
    std::vector<WorkspaceRestoreIssue> errorIssues() const;
    std::vector<WorkspaceRestoreIssue> warningIssues() const;
    std::vector<WorkspaceRestoreIssue> successIssues() const;
    // The errors' messages in order, repeats kept, one per line; nothing without an error.
    std::optional<std::string> errorMessages() const;
    // The warnings' distinct messages in order, one per line; nothing without a warning.
    std::optional<std::string> warningMessage() const;

    friend bool operator==(const WorkspaceRestoreResult&, const WorkspaceRestoreResult&) = default;
};

// The plans and issues that planning yields; plain keyed coding, both keys required.
struct WorkspaceRestorePlanningResult {
    std::vector<WorkspaceRestorePlan> plans;
    std::vector<WorkspaceRestoreIssue> issues;

    friend bool operator==(const WorkspaceRestorePlanningResult&, const WorkspaceRestorePlanningResult&) = default;
};

void to_json(nlohmann::json& json, const WorkspaceRestoreBindingResult& result);
void from_json(const nlohmann::json& json, WorkspaceRestoreBindingResult& result);
void to_json(nlohmann::json& json, const WorkspaceRestoreDesktopResult& result);
void from_json(const nlohmann::json& json, WorkspaceRestoreDesktopResult& result);
void to_json(nlohmann::json& json, const WorkspaceRestoreDisplayResult& result);
void from_json(const nlohmann::json& json, WorkspaceRestoreDisplayResult& result);
// The layout text is read under "layoutSnapshot", else the older "flowLayout", as any JSON value (a string as it
// is, anything else as its JSON text with sorted keys); it is written as a string under "layoutSnapshot".
void to_json(nlohmann::json& json, const WorkspaceRestoreResult& result);
void from_json(const nlohmann::json& json, WorkspaceRestoreResult& result);
void to_json(nlohmann::json& json, const WorkspaceRestorePlanningResult& result);
void from_json(const nlohmann::json& json, WorkspaceRestorePlanningResult& result);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceRestoreResultStatus>
    : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreResultStatus> {};
template <> struct std::hash<Workspace::WorkspaceRestoreBindingResult> {
    std::size_t operator()(const Workspace::WorkspaceRestoreBindingResult& result) const noexcept;
};
template <> struct std::hash<Workspace::WorkspaceRestoreDesktopResult> {
    std::size_t operator()(const Workspace::WorkspaceRestoreDesktopResult& result) const noexcept;
};
template <> struct std::hash<Workspace::WorkspaceRestoreDisplayResult> {
    std::size_t operator()(const Workspace::WorkspaceRestoreDisplayResult& result) const noexcept;
};
template <> struct std::hash<Workspace::WorkspaceRestoreResult> {
    std::size_t operator()(const Workspace::WorkspaceRestoreResult& result) const noexcept;
};
template <> struct std::hash<Workspace::WorkspaceRestorePlanningResult> {
    std::size_t operator()(const Workspace::WorkspaceRestorePlanningResult& result) const noexcept;
};
