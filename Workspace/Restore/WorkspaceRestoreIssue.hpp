/*
 * Gives restore problems a fixed set of severities, outcomes and codes, and a value type that
 * joins one of each with optional details. Each enum has a table of texts in enumerator order, so
 * enum and table have to be edited together. The issue can be compared, hashed and turned to and
 * from JSON, and the blocked-is-error rule is checked in its constructor only.
 */
#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Workspace {

// The order counts: the text table for this enum lists its names in the same sequence. A value
// inserted in the middle needs its text at the same position.
enum class WorkspaceRestoreIssueSeverity { success, warning, error };

// `blocked`: the issue belongs to a display the restore gave up.
enum class WorkspaceRestoreIssueOutcome { failed, blocked };

// Thirty-six codes, matched one for one by the table of texts. Since issues are stored as JSON, a
// changed text would no longer match the one in data already written.
enum class WorkspaceRestoreIssueCode {
    targetSpaceNotFound,
    targetSpaceIndexNotFound,
    targetSpaceIsNotDesktop,
    desktopCreationTimedOut,
    desktopCreationScriptFailed,
    spaceCreationFailed,
    spaceRemovalFailed,
    desktopTopologyChanged,
    spaceSwitchFailed,
    layoutFailed,
    unexpectedFailure,
    invalidSnapshotFrame,
    missingLiveWindow,
    duplicateLiveWindow,
    liveWindowNotRestorable,
    liveWindowInDifferentSpace,
    ambiguousFallback,
    missingWindowMapping,
    mappedWindowMismatch,
    windowIDNotFound,
    missingBundleIdentifier,
    bundleWindowNotFound,
    ambiguousBundleMatch,
    moveFailed,
    frameFailed,
    launchFailed,
    launchTimeout,
    minimizeFailed,
    fullScreenFailed,
    appHideFailed,
    newWindowNotAllowed,
    missingDisplay,
    missingTargetDisplay,
    targetScreenNotFound,
    displaySpacesUnavailable,
    applicationNotResponding,
};

// The array size is written out by hand. A text too many fails to compile, but a text too few does
// not: the last entry would silently become an empty string view.
template <> struct RestoreRawTextNames<WorkspaceRestoreIssueSeverity> {
    static constexpr std::array<std::string_view, 3> names{"success", "warning", "error"};
};
template <> struct RestoreRawTextNames<WorkspaceRestoreIssueOutcome> {
    static constexpr std::array<std::string_view, 2> names{"failed", "blocked"};
};
// Raise the size together with the enum. With 37 codes and a size left at 36, the last code would
// have no entry; with size 37 and only 36 texts, its entry would be empty.
template <> struct RestoreRawTextNames<WorkspaceRestoreIssueCode> {
    static constexpr std::array<std::string_view, 36> names{
        "targetSpaceNotFound",     "targetSpaceIndexNotFound", "targetSpaceIsNotDesktop",
        "desktopCreationTimedOut", "desktopCreationScriptFailed", "spaceCreationFailed",
        "spaceRemovalFailed",      "desktopTopologyChanged",   "spaceSwitchFailed",
        "layoutFailed",            "unexpectedFailure",        "invalidSnapshotFrame",
        "missingLiveWindow",       "duplicateLiveWindow",      "liveWindowNotRestorable",
        "liveWindowInDifferentSpace", "ambiguousFallback",     "missingWindowMapping",
        "mappedWindowMismatch",    "windowIDNotFound",         "missingBundleIdentifier",
        "bundleWindowNotFound",    "ambiguousBundleMatch",     "moveFailed",
        "frameFailed",             "launchFailed",             "launchTimeout",
        "minimizeFailed",          "fullScreenFailed",         "appHideFailed",
        "newWindowNotAllowed",     "missingDisplay",           "missingTargetDisplay",
        "targetScreenNotFound",    "displaySpacesUnavailable", "applicationNotResponding"};
};

// One thing a restore noticed or failed at, and what it concerns.
struct WorkspaceRestoreIssue {
    // An issue of a blocked display is an error; anything else is a programming error (`std::logic_error`).
    WorkspaceRestoreIssue(WorkspaceRestoreIssueSeverity severity, WorkspaceRestoreIssueCode code,
                          WorkspaceRestoreIssueOutcome outcome, std::optional<Foundation::UUID> snapshotUUID = {},
                          std::optional<CGWindowID> liveWindowID = {}, std::optional<std::string> appName = {},
                          std::optional<std::string> displayIdentifier = {},
                          std::optional<std::string> displayName = {}, std::optional<std::string> detail = {});

    // The members are public and can be changed after construction, and nothing checks severity
    // against outcome again then. Code that changes one of them has to keep a blocked issue at
    // severity error itself.
    WorkspaceRestoreIssueSeverity severity;
    WorkspaceRestoreIssueCode code;
    WorkspaceRestoreIssueOutcome outcome;
    std::optional<Foundation::UUID> snapshotUUID;
    std::optional<CGWindowID> liveWindowID;
    std::optional<std::string> appName;
    std::optional<std::string> displayIdentifier;
    std::optional<std::string> displayName;
    // Doubles as the whole message when present, so it should hold text fit to be shown, not a
    // fragment.
    std::optional<std::string> detail;

    // `detail` when there is one (even empty), else the localised general text.
    std::string message() const;

    // Compares the members one after another, so a new member joins by itself. The hash does not
    // follow: until the member is added there, issues that differ only in it share a hash, which
    // is allowed but causes collisions.
    friend bool operator==(const WorkspaceRestoreIssue&, const WorkspaceRestoreIssue&) = default;
};

// Severity, code and outcome are required; an unreadable optional field is absent and an absent one is not
// written. Decoding does not check the blocked-is-error rule.
void to_json(nlohmann::json& json, const WorkspaceRestoreIssue& issue);

} // namespace Workspace

// Specialised because the issue has no default constructor, so the usual form that fills an
// existing object cannot be used. This from_json returns a finished value instead.
template <> struct nlohmann::adl_serializer<Workspace::WorkspaceRestoreIssue> {
    static Workspace::WorkspaceRestoreIssue from_json(const nlohmann::json& json);
    // The specialisation replaces the library's default serializer, which would have found the
    // free function by itself, so the call has to be forwarded here.
    static void to_json(nlohmann::json& json, const Workspace::WorkspaceRestoreIssue& issue) {
        Workspace::to_json(json, issue);
    }
};

// The enum hashes come from one shared base, so they can serve as keys in unordered containers
// without a hash written for each.
template <> struct std::hash<Workspace::WorkspaceRestoreIssueSeverity>
    : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreIssueSeverity> {};
template <> struct std::hash<Workspace::WorkspaceRestoreIssueOutcome>
    : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreIssueOutcome> {};
template <> struct std::hash<Workspace::WorkspaceRestoreIssueCode>
    : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreIssueCode> {};
template <> struct std::hash<Workspace::WorkspaceRestoreIssue> {
    std::size_t operator()(const Workspace::WorkspaceRestoreIssue& issue) const noexcept;
};
