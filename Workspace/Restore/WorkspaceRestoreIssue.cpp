/*
 * Builds, describes, stores and hashes one restore issue. The constructor refuses a blocked issue
 * of any severity but error. Decoding goes round that check: it first constructs an accepted pair
 * and then assigns the stored values over it. Encoding and decoding use the same nine key names,
 * and the hash covers the same nine fields, so a new field has to be added in all three places.
 */
#include "Workspace/Restore/WorkspaceRestoreIssue.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <stdexcept>

namespace Workspace {

// The three strings are taken by value and moved into the members, so a caller that passes
// temporaries pays for no copy. The body runs after the members are set, but a throw there still
// leaves the caller without an object.
WorkspaceRestoreIssue::WorkspaceRestoreIssue(WorkspaceRestoreIssueSeverity severity, WorkspaceRestoreIssueCode code,
                                             WorkspaceRestoreIssueOutcome outcome,
                                             std::optional<Foundation::UUID> snapshotUUID,
                                             std::optional<CGWindowID> liveWindowID, std::optional<std::string> appName,
                                             std::optional<std::string> displayIdentifier,
                                             std::optional<std::string> displayName, std::optional<std::string> detail)
    : severity(severity), code(code), outcome(outcome), snapshotUUID(snapshotUUID), liveWindowID(liveWindowID),
      appName(std::move(appName)), displayIdentifier(std::move(displayIdentifier)),
      displayName(std::move(displayName)), detail(std::move(detail)) {
    // Blocked with warning or success throws; blocked with error passes, and so does failed with
    // any severity. The names here are the parameters, which are still intact because enums are
    // copied, not moved.
    if (outcome == WorkspaceRestoreIssueOutcome::blocked && severity != WorkspaceRestoreIssueSeverity::error) {
        throw std::logic_error("A blocked restore issue must have the severity error.");
    }
}

std::string WorkspaceRestoreIssue::message() const {
    if (detail) {
        return *detail;
    }
    // Reached only when no detail was given, so the text cannot say which code or window is meant.
    return Foundation::localizedString("Workspace restoration encountered an issue.");
}

void to_json(nlohmann::json& json, const WorkspaceRestoreIssue& issue) {
    CodingSupport::KeyedEncodingContainer container(json);
    // Each key list holds a single name. The decoder looks up exactly these names, so renaming one
    // here alone would lose the field on reading.
    container.encodeForAlternativeKeys(issue.severity, {"severity"});
    container.encodeForAlternativeKeys(issue.code, {"code"});
    container.encodeForAlternativeKeys(issue.outcome, {"outcome"});
    container.encodeForAlternativeKeys(issue.snapshotUUID, {"snapshotUUID"});
    container.encodeForAlternativeKeys(issue.liveWindowID, {"liveWindowID"});
    container.encodeForAlternativeKeys(issue.appName, {"appName"});
    container.encodeForAlternativeKeys(issue.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(issue.displayName, {"displayName"});
    container.encodeForAlternativeKeys(issue.detail, {"detail"});
}

} // namespace Workspace

Workspace::WorkspaceRestoreIssue
nlohmann::adl_serializer<Workspace::WorkspaceRestoreIssue>::from_json(const nlohmann::json& json) {
    using namespace Workspace;
    CodingSupport::KeyedDecodingContainer container(json);
    auto severity = container.decodeForAlternativeKeys<WorkspaceRestoreIssueSeverity>({"severity"});
    auto code = container.decodeForAlternativeKeys<WorkspaceRestoreIssueCode>({"code"});
    auto outcome = container.decodeForAlternativeKeys<WorkspaceRestoreIssueOutcome>({"outcome"});
    // A stored issue is taken as written, without the construction rule.
    WorkspaceRestoreIssue issue(WorkspaceRestoreIssueSeverity::error, code, WorkspaceRestoreIssueOutcome::failed);
    // The constructor got error and failed, a pair it accepts. Assigning the members afterwards
    // skips its check, so a stored blocked issue with severity warning is read back as it was, not
    // turned into an exception.
    issue.severity = severity;
    issue.outcome = outcome;
    issue.snapshotUUID = container.decodeForAlternativeKeys<std::optional<Foundation::UUID>>({"snapshotUUID"});
    issue.liveWindowID = container.decodeForAlternativeKeys<std::optional<CGWindowID>>({"liveWindowID"});
    issue.appName = container.decodeForAlternativeKeys<std::optional<std::string>>({"appName"});
    issue.displayIdentifier = container.decodeForAlternativeKeys<std::optional<std::string>>({"displayIdentifier"});
    issue.displayName = container.decodeForAlternativeKeys<std::optional<std::string>>({"displayName"});
    issue.detail = container.decodeForAlternativeKeys<std::optional<std::string>>({"detail"});
    return issue;
}

// Feeds the fields in the order they are declared. Being noexcept, it would end the program if
// hashing a field threw.
std::size_t std::hash<Workspace::WorkspaceRestoreIssue>::operator()(
    const Workspace::WorkspaceRestoreIssue& issue) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(issue.severity);
    hasher.combine(issue.code);
    hasher.combine(issue.outcome);
    Workspace::combineOptional(hasher, issue.snapshotUUID);
    Workspace::combineOptional(hasher, issue.liveWindowID);
    Workspace::combineOptional(hasher, issue.appName);
    Workspace::combineOptional(hasher, issue.displayIdentifier);
    Workspace::combineOptional(hasher, issue.displayName);
    Workspace::combineOptional(hasher, issue.detail);
    return hasher.finalize();
}
