/*
 * Derives issue lists and message texts from finished restore results, and converts those results
 * to and from JSON and into hash values. Nothing is cached: the issue accessors filter by severity
 * on each call, and a whole result first merges the issues of its bindings without repeats.
 * Reading JSON goes through two list helpers, one that reports an unreadable list as absent and
 * one that throws, and this choice decides which lists a record can do without. The writers,
 * readers and hashers each name the fields by hand, so a new field has to be added to all three.
 */
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"

#include "Workspace/Store/LayoutSnapshotText.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <unordered_set>

namespace Workspace {

namespace {

using CodingSupport::KeyedDecodingContainer;
using CodingSupport::KeyedEncodingContainer;

// Copies the matching issues in their original order, so the returned list stays valid after the
// result it came from changes or goes away. No match gives an empty list, which
// joinedIssueMessages turns into no text.
std::vector<WorkspaceRestoreIssue> issuesOfSeverity(const std::vector<WorkspaceRestoreIssue>& issues,
                                                    WorkspaceRestoreIssueSeverity severity) {
    std::vector<WorkspaceRestoreIssue> chosen;
    for (const auto& issue : issues) {
        if (issue.severity == severity) {
            chosen.push_back(issue);
        }
    }
    return chosen;
}

// The issues' messages one per line, each text once when `distinct`; nothing for no issues.
std::optional<std::string> joinedIssueMessages(const std::vector<WorkspaceRestoreIssue>& issues, bool distinct) {
    // With the messages "a", "b", "a", a distinct join gives "a" and "b" on two lines, while a
    // plain join gives three lines. The first occurrence keeps its place.
    std::vector<std::string> texts;
    for (const auto& issue : issues) {
        std::string text = issue.message();
        // Compares the finished text, not the issue, so two unequal issues that read the same
        // count as one. The linear search keeps the order without a second container, at a cost
        // that grows with the square of the number of texts.
        if (distinct && std::find(texts.begin(), texts.end(), text) != texts.end()) {
            continue;
        }
        texts.push_back(std::move(text));
    }
    // Also guards the front() call below, which must not run on an empty vector. An issue whose
    // message is empty still counts as a text, so the result is then an empty string and not
    // nullopt.
    if (texts.empty()) {
        return std::nullopt;
    }
    // Starting from the first text and adding the separator before each later one leaves no
    // newline at the end.
    std::string joined = texts.front();
    for (std::size_t index = 1; index < texts.size(); ++index) {
        joined += '\n';
        joined += texts[index];
    }
    return joined;
}

// A list under the key (or its other case style) that reads only when every element does.
template <class T>
std::optional<std::vector<T>> wholeResultList(const KeyedDecodingContainer& container, std::string_view key) {
    // Tries one exact key name. A missing key, a value that is not an array and an unreadable
    // element all end in nullopt, whereas an empty array gives an empty list. Callers can tell
    // "nothing usable" from "no entries", but not why a list was unusable.
    auto readUnder = [&container](std::string_view name) -> std::optional<std::vector<T>> {
        auto entry = container.json().find(name);
        if (entry == container.json().end() || !entry->is_array()) {
            return std::nullopt;
        }
        std::vector<T> list;
        list.reserve(entry->size());
        // Only there because strictRead takes it; its content is dropped, so a caller never learns
        // which element failed.
        std::string reason;
        for (const auto& element : *entry) {
            // A null element is refused before strictRead sees it, and so fails the whole list.
            auto value = element.is_null() ? std::nullopt : CodingSupport::detail::strictRead<T>(element, name, reason);
            // One bad element discards the elements already read: [1, null, 3] gives nullopt, not
            // a list of 1 and 3. A partial list would look complete to the caller.
            if (!value) {
                return std::nullopt;
            }
            list.push_back(std::move(*value));
        }
        return list;
    };
    // The exact key wins whenever its list is readable, even if that list is empty. The other
    // spelling is tried when this one is missing and also when it is present but malformed, so a
    // good list there can stand in for a bad one here.
    if (auto list = readUnder(key)) {
        return list;
    }
    if (auto variant = CodingSupport::alternativeKey(key)) {
        return readUnder(*variant);
    }
    return std::nullopt;
}

// Turns the nullopt of wholeResultList into an exception. A list that is present but has a bad
// element throws the same KeyLookupFailure as a list that is missing, and the failure names the
// key as passed in, not its other spelling.
template <class T>
std::vector<T> requiredWholeResultList(const KeyedDecodingContainer& container, std::string_view key) {
    if (auto list = wholeResultList<T>(container, key)) {
        return std::move(*list);
    }
    throw CodingSupport::KeyLookupFailure({key}, {});
}

} // namespace

// The binding accessors work on this binding's own issues as stored, repeats included; merging
// equal issues happens only in WorkspaceRestoreResult::issues().
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreBindingResult::errorIssues() const {
    return issuesOfSeverity(issues, WorkspaceRestoreIssueSeverity::error);
}
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreBindingResult::warningIssues() const {
    return issuesOfSeverity(issues, WorkspaceRestoreIssueSeverity::warning);
}
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreBindingResult::successIssues() const {
    return issuesOfSeverity(issues, WorkspaceRestoreIssueSeverity::success);
}
// Repeated texts are kept, so two warnings with the same message give two lines. The result-wide
// warningMessage() prints such a text once.
std::optional<std::string> WorkspaceRestoreBindingResult::warningMessages() const {
    return joinedIssueMessages(warningIssues(), false);
}

// Collects issues across the bindings in binding order and keeps the first of each set of equal
// ones. Only bindings contribute; desktops and displays are not consulted. If two bindings hold X,
// Y and Y, Z, the list is X, Y, Z.
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreResult::issues() const {
    std::vector<WorkspaceRestoreIssue> distinct;
    // Holds a copy of each issue already taken, and relies on the issue's hash agreeing with its
    // equality. The vector beside it is needed because an unordered set has no stable order to
    // show.
    std::unordered_set<WorkspaceRestoreIssue> seen;
    for (const auto& binding : bindings) {
        for (const auto& issue : binding.issues) {
            // insert() reports in `second` whether the issue was new, so one lookup does both the
            // test and the recording.
            if (seen.insert(issue).second) {
                distinct.push_back(issue);
            }
        }
    }
    return distinct;
}
// Each severity accessor rebuilds the merged list before filtering it, so a caller that needs
// several severities or repeated access should keep the returned list.
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreResult::errorIssues() const {
    return issuesOfSeverity(issues(), WorkspaceRestoreIssueSeverity::error);
}
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreResult::warningIssues() const {
    return issuesOfSeverity(issues(), WorkspaceRestoreIssueSeverity::warning);
}
std::vector<WorkspaceRestoreIssue> WorkspaceRestoreResult::successIssues() const {
    return issuesOfSeverity(issues(), WorkspaceRestoreIssueSeverity::success);
}
// Equal issues are already merged by issues(), but the texts are not: two different errors with
// the same message give two lines. Returns nullopt when there are no errors.
std::optional<std::string> WorkspaceRestoreResult::errorMessages() const {
    return joinedIssueMessages(errorIssues(), false);
}
// Unlike errorMessages(), this also merges by text, so different warnings that read the same
// appear as one line.
std::optional<std::string> WorkspaceRestoreResult::warningMessage() const {
    return joinedIssueMessages(warningIssues(), true);
}

// The key names have to match those in the from_json below, since nothing else ties the two
// together.
void to_json(nlohmann::json& json, const WorkspaceRestoreBindingResult& result) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(result.bindingID, {"bindingID"});
    container.encodeForAlternativeKeys(result.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(result.status, {"status"});
    container.encodeForAlternativeKeys(result.spaceResolutionSource, {"spaceResolutionSource"});
    container.encodeForAlternativeKeys(result.createdSpaceCount, {"createdSpaceCount"});
    container.encodeForAlternativeKeys(result.issues, {"issues"});
}

// Fields are written straight into `result` as they are read. If `issues`, read last, is missing
// or malformed, the exception leaves the earlier fields already overwritten, so a caller should
// drop the object after a failure.
void from_json(const nlohmann::json& json, WorkspaceRestoreBindingResult& result) {
    KeyedDecodingContainer container(json);
    result.bindingID = container.decodeForAlternativeKeys<Foundation::UUID>({"bindingID"});
    result.displayIdentifier = container.decodeForAlternativeKeys<std::string>({"displayIdentifier"});
    result.status = container.decodeForAlternativeKeys<WorkspaceRestoreResultStatus>({"status"});
    result.spaceResolutionSource =
        container.decodeForAlternativeKeys<std::optional<WorkspaceRestoreSpaceResolutionSource>>(
            {"spaceResolutionSource"});
    result.createdSpaceCount = container.decodeForAlternativeKeys<std::int64_t>({"createdSpaceCount"});
    // An empty array is accepted, but a missing or partly unreadable one throws: a binding's
    // issues are never silently lost here.
    result.issues = requiredWholeResultList<WorkspaceRestoreIssue>(container, "issues");
}

void to_json(nlohmann::json& json, const WorkspaceRestoreDesktopResult& result) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(result.desktopID, {"desktopID"});
    container.encodeForAlternativeKeys(result.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(result.index, {"index"});
    container.encodeForAlternativeKeys(result.targetSpaceUUID, {"targetSpaceUUID"});
    container.encodeForAlternativeKeys(result.layoutSnapshot, {"layoutSnapshot"});
    container.encodeForAlternativeKeys(result.status, {"status"});
    container.encodeForAlternativeKeys(result.didClean, {"didClean"});
    container.encodeForAlternativeKeys(result.didApplyLayout, {"didApplyLayout"});
    container.encodeForAlternativeKeys(result.didSkipUnchangedLayout, {"didSkipUnchangedLayout"});
}

void from_json(const nlohmann::json& json, WorkspaceRestoreDesktopResult& result) {
    KeyedDecodingContainer container(json);
    result.desktopID = container.decodeForAlternativeKeys<Foundation::UUID>({"desktopID"});
    result.displayIdentifier = container.decodeForAlternativeKeys<std::string>({"displayIdentifier"});
    result.index = container.decodeForAlternativeKeys<std::int64_t>({"index"});
    result.targetSpaceUUID = container.decodeForAlternativeKeys<std::optional<std::string>>({"targetSpaceUUID"});
    result.layoutSnapshot = container.decodeForAlternativeKeys<std::optional<std::string>>({"layoutSnapshot"});
    result.status = container.decodeForAlternativeKeys<WorkspaceRestoreResultStatus>({"status"});
    // The three flags are read with a fallback of false, which the identifiers, index and status
    // above do not have.
    result.didClean = container.decodeForAlternativeKeysOrDefault<bool>({"didClean"}, false);
    result.didApplyLayout = container.decodeForAlternativeKeysOrDefault<bool>({"didApplyLayout"}, false);
    result.didSkipUnchangedLayout = container.decodeForAlternativeKeysOrDefault<bool>({"didSkipUnchangedLayout"}, false);
}

void to_json(nlohmann::json& json, const WorkspaceRestoreDisplayResult& result) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(result.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(result.createdDesktopCount, {"createdDesktopCount"});
    container.encodeForAlternativeKeys(result.deletedDesktopCount, {"deletedDesktopCount"});
    container.encodeForAlternativeKeys(result.status, {"status"});
}

void from_json(const nlohmann::json& json, WorkspaceRestoreDisplayResult& result) {
    KeyedDecodingContainer container(json);
    result.displayIdentifier = container.decodeForAlternativeKeys<std::string>({"displayIdentifier"});
    // Both counts are read with a fallback of 0, while the display identifier and status have
    // none.
    result.createdDesktopCount = container.decodeForAlternativeKeysOrDefault<std::int64_t>({"createdDesktopCount"}, 0);
    result.deletedDesktopCount = container.decodeForAlternativeKeysOrDefault<std::int64_t>({"deletedDesktopCount"}, 0);
    result.status = container.decodeForAlternativeKeys<WorkspaceRestoreResultStatus>({"status"});
}

void to_json(nlohmann::json& json, const WorkspaceRestoreResult& result) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(result.profileID, {"profileID"});
    container.encodeForAlternativeKeys(result.status, {"status"});
    container.encodeForAlternativeKeys(result.targetSpaceUUID, {"targetSpaceUUID"});
    container.encodeForAlternativeKeys(result.spaceResolutionSource, {"spaceResolutionSource"});
    container.encodeForAlternativeKeys(result.layoutSnapshot, {"layoutSnapshot"});
    container.encodeForAlternativeKeys(result.shouldRestoreBSPTree, {"shouldRestoreBSPTree"});
    container.encodeForAlternativeKeys(result.preservesTargetSpaceWindowFrames, {"preservesTargetSpaceWindowFrames"});
    container.encodeForAlternativeKeys(result.requiresTargetSpaceWindowCountChange,
                                       {"requiresTargetSpaceWindowCountChange"});
    container.encodeForAlternativeKeys(result.plans, {"plans"});
    container.encodeForAlternativeKeys(result.restoredWindowIDs, {"restoredWindowIDs"});
    container.encodeForAlternativeKeys(result.bindings, {"bindings"});
    container.encodeForAlternativeKeys(result.desktops, {"desktops"});
    container.encodeForAlternativeKeys(result.displays, {"displays"});
}

// Lists differ in strictness: `plans` and `restoredWindowIDs` must be readable or the read throws,
// while `bindings`, `desktops` and `displays` fall back to empty. As in the other readers, fields
// assigned before an exception stay assigned.
void from_json(const nlohmann::json& json, WorkspaceRestoreResult& result) {
    KeyedDecodingContainer container(json);
    result.profileID = container.decodeForAlternativeKeys<std::optional<Foundation::UUID>>({"profileID"});
    result.status = container.decodeForAlternativeKeys<WorkspaceRestoreResultStatus>({"status"});
    result.targetSpaceUUID = container.decodeForAlternativeKeys<std::optional<std::string>>({"targetSpaceUUID"});
    result.spaceResolutionSource =
        container.decodeForAlternativeKeys<std::optional<WorkspaceRestoreSpaceResolutionSource>>(
            {"spaceResolutionSource"});
    // Takes the whole container instead of a key and goes through the shared normalizing helper,
    // unlike the desktop result's layoutSnapshot, which is stored as decoded.
    result.layoutSnapshot = normalizedLayoutSnapshotText(container);
    result.shouldRestoreBSPTree = container.decodeForAlternativeKeysOrDefault<bool>({"shouldRestoreBSPTree"}, false);
    result.preservesTargetSpaceWindowFrames =
        container.decodeForAlternativeKeysOrDefault<bool>({"preservesTargetSpaceWindowFrames"}, false);
    result.requiresTargetSpaceWindowCountChange =
        container.decodeForAlternativeKeysOrDefault<bool>({"requiresTargetSpaceWindowCountChange"}, false);
    result.plans = requiredWholeResultList<WorkspaceRestorePlan>(container, "plans");
    result.restoredWindowIDs = requiredWholeResultList<CGWindowID>(container, "restoredWindowIDs");
    // One unreadable binding empties the entire list unless the other key spelling holds a good
    // one. issues() is built from the bindings, so the result then reports no errors or warnings,
    // although its status is kept.
    result.bindings = wholeResultList<WorkspaceRestoreBindingResult>(container, "bindings").value_or(
        std::vector<WorkspaceRestoreBindingResult>{});
    result.desktops = wholeResultList<WorkspaceRestoreDesktopResult>(container, "desktops").value_or(
        std::vector<WorkspaceRestoreDesktopResult>{});
    result.displays = wholeResultList<WorkspaceRestoreDisplayResult>(container, "displays").value_or(
        std::vector<WorkspaceRestoreDisplayResult>{});
}

// Uses plain nlohmann access instead of the keyed containers, so these two keys have a single
// spelling. Starting from a fresh object discards whatever `json` held before.
void to_json(nlohmann::json& json, const WorkspaceRestorePlanningResult& result) {
    json = nlohmann::json::object();
    json["plans"] = result.plans;
    json["issues"] = result.issues;
}

// Both keys are required: at() throws when one is missing, and get() throws when the value is not
// an array. `plans` is replaced before `issues` is read, so a failure on the second leaves the
// first changed.
void from_json(const nlohmann::json& json, WorkspaceRestorePlanningResult& result) {
    result.plans = json.at("plans").get<std::vector<WorkspaceRestorePlan>>();
    result.issues = json.at("issues").get<std::vector<WorkspaceRestoreIssue>>();
}

} // namespace Workspace

// Equal results must hash alike, so a field that equality ignores must not be combined here.
// Optional and list fields go through the shared helpers, the others directly into the hasher.
std::size_t std::hash<Workspace::WorkspaceRestoreBindingResult>::operator()(
    const Workspace::WorkspaceRestoreBindingResult& result) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(result.bindingID);
    hasher.combine(result.displayIdentifier);
    hasher.combine(result.status);
    Workspace::combineOptional(hasher, result.spaceResolutionSource);
    hasher.combine(result.createdSpaceCount);
    Workspace::combineList(hasher, result.issues);
    return hasher.finalize();
}

// The operator is noexcept, as are the other hashers here, so an exception escaping from any
// combine call would end the program instead of reaching the caller.
std::size_t std::hash<Workspace::WorkspaceRestoreDesktopResult>::operator()(
    const Workspace::WorkspaceRestoreDesktopResult& result) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(result.desktopID);
    hasher.combine(result.displayIdentifier);
    hasher.combine(result.index);
    Workspace::combineOptional(hasher, result.targetSpaceUUID);
    Workspace::combineOptional(hasher, result.layoutSnapshot);
    hasher.combine(result.status);
    hasher.combine(result.didClean);
    hasher.combine(result.didApplyLayout);
    hasher.combine(result.didSkipUnchangedLayout);
    return hasher.finalize();
}

std::size_t std::hash<Workspace::WorkspaceRestoreDisplayResult>::operator()(
    const Workspace::WorkspaceRestoreDisplayResult& result) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(result.displayIdentifier);
    hasher.combine(result.createdDesktopCount);
    hasher.combine(result.deletedDesktopCount);
    hasher.combine(result.status);
    return hasher.finalize();
}

// Covers the nested plans, bindings, desktops and displays as well, so the cost grows with the
// size of the whole result. Changing a result used as a key in a hashed container would break its
// lookup.
std::size_t std::hash<Workspace::WorkspaceRestoreResult>::operator()(
    const Workspace::WorkspaceRestoreResult& result) const noexcept {
    WindowTools::Hasher hasher;
    Workspace::combineOptional(hasher, result.profileID);
    hasher.combine(result.status);
    Workspace::combineOptional(hasher, result.targetSpaceUUID);
    Workspace::combineOptional(hasher, result.spaceResolutionSource);
    Workspace::combineOptional(hasher, result.layoutSnapshot);
    hasher.combine(result.shouldRestoreBSPTree);
    hasher.combine(result.preservesTargetSpaceWindowFrames);
    hasher.combine(result.requiresTargetSpaceWindowCountChange);
    Workspace::combineList(hasher, result.plans);
    Workspace::combineList(hasher, result.restoredWindowIDs);
    Workspace::combineList(hasher, result.bindings);
    Workspace::combineList(hasher, result.desktops);
    Workspace::combineList(hasher, result.displays);
    return hasher.finalize();
}

std::size_t std::hash<Workspace::WorkspaceRestorePlanningResult>::operator()(
    const Workspace::WorkspaceRestorePlanningResult& result) const noexcept {
    WindowTools::Hasher hasher;
    Workspace::combineList(hasher, result.plans);
    Workspace::combineList(hasher, result.issues);
    return hasher.finalize();
}
