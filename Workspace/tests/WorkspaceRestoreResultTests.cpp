/*
 * Checks the records that describe the outcome of a restore: how a result gathers its bindings'
 * issues into lists and texts, how records are read from JSON and written back, and how task
 * records start out. The `stored...` functions give a small valid JSON object for each record,
 * which tests decode as it is or after changing a key. A missing or bad required value fails the
 * whole record, while a bad element in a list with a default only empties that list. Records
 * written and read back must compare equal to what they were.
 */
#include "Workspace/Restore/WorkspaceRestoreDisplayTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"

#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WorkspaceRestoreResultTests {

using namespace Workspace;
using Severity = WorkspaceRestoreIssueSeverity;
using Code = WorkspaceRestoreIssueCode;
using Outcome = WorkspaceRestoreIssueOutcome;
using Status = WorkspaceRestoreResultStatus;

const char* const bindingText = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
const char* const desktopText = "3F2504E0-4F89-41D3-9A0C-0305E82C3302";

WorkspaceRestoreIssue issue(Severity severity, std::optional<std::string> detail, Code code = Code::moveFailed) {
    return WorkspaceRestoreIssue(severity, code, Outcome::failed, {}, {}, {}, {}, {}, std::move(detail));
}

WorkspaceRestoreBindingResult bindingWith(std::vector<WorkspaceRestoreIssue> issues) {
    WorkspaceRestoreBindingResult binding;
    binding.displayIdentifier = "D1";
    binding.issues = std::move(issues);
    return binding;
}

TEST(WorkspaceRestoreResult, WithoutIssuesTheListsAreEmptyAndTheTextsNone) {
    WorkspaceRestoreResult result;
    EXPECT_TRUE(result.issues().empty());
    EXPECT_TRUE(result.errorIssues().empty() && result.warningIssues().empty() && result.successIssues().empty());
    EXPECT_EQ(result.errorMessages(), std::nullopt);
    EXPECT_EQ(result.warningMessage(), std::nullopt);
    EXPECT_EQ(bindingWith({}).warningMessages(), std::nullopt);
}

TEST(WorkspaceRestoreResult, IssuesAreListedOnceWhereTheyFirstAppearAndSortedBySeverity) {
    auto moved = issue(Severity::warning, "Could not move.");
    auto movedOtherDetail = issue(Severity::warning, "Could not move it.");
    auto failed = issue(Severity::error, "Failed.", Code::launchFailed);
    auto fine = issue(Severity::success, std::nullopt, Code::unexpectedFailure);
    WorkspaceRestoreResult result;
    result.bindings = {bindingWith({moved, failed}), bindingWith({fine, moved, movedOtherDetail})};
    // Bindings are walked in order and repeats dropped: `moved` and `failed` come from the first,
    // then `fine`; the second `moved` is skipped, and `movedOtherDetail` stays because its detail
    // alone makes it another issue.
    EXPECT_EQ(result.issues(), (std::vector<WorkspaceRestoreIssue>{moved, failed, fine, movedOtherDetail}));
    EXPECT_EQ(result.warningIssues(), (std::vector<WorkspaceRestoreIssue>{moved, movedOtherDetail}));
    EXPECT_EQ(result.errorIssues(), (std::vector<WorkspaceRestoreIssue>{failed}));
    EXPECT_EQ(result.successIssues(), (std::vector<WorkspaceRestoreIssue>{fine}));
    // A binding lists its own issues without regard to the others, so `moved` is here again
    // although the result placed it with the first binding.
    EXPECT_EQ(result.bindings[1].warningIssues(), (std::vector<WorkspaceRestoreIssue>{moved, movedOtherDetail}));
    EXPECT_EQ(result.bindings[1].successIssues(), (std::vector<WorkspaceRestoreIssue>{fine}));
    EXPECT_TRUE(result.bindings[1].errorIssues().empty());
}

TEST(WorkspaceRestoreResult, WarningTextsAreDistinctErrorTextsKeepRepeats) {
    // Different issues (other codes) with one detail.
    auto warningA = issue(Severity::warning, "Same text.", Code::moveFailed);
    // The code must differ: two equal issues would already be merged in `issues()`, and the test
    // would not show whether the texts themselves are compared.
    auto warningB = issue(Severity::warning, "Same text.", Code::frameFailed);
    auto errorA = issue(Severity::error, "Same error.", Code::moveFailed);
    auto errorB = issue(Severity::error, "Same error.", Code::frameFailed);
    auto generalA = issue(Severity::warning, std::nullopt, Code::minimizeFailed);
    auto generalB = issue(Severity::warning, std::nullopt, Code::appHideFailed);
    // An empty detail counts as a text of its own. It is not replaced by the general sentence and,
    // coming last, leaves the line break at the end of the message.
    auto empty = issue(Severity::warning, "", Code::layoutFailed);

    WorkspaceRestoreResult result;
    result.bindings = {bindingWith({warningA, errorA, generalA}), bindingWith({warningB, errorB, generalB, empty})};
    // The warnings in order give the texts same, general, same, general, empty. Dropping repeats
    // leaves three, joined by two line breaks.
    EXPECT_EQ(result.warningMessage(), "Same text.\nWorkspace restoration encountered an issue.\n");
    EXPECT_EQ(result.errorMessages(), "Same error.\nSame error.");
    EXPECT_EQ(bindingWith({warningA, warningB, generalA}).warningMessages(),
              "Same text.\nSame text.\nWorkspace restoration encountered an issue.");
}

// Leaves out `spaceResolutionSource`, which may be absent. The five keys given are all required,
// as the table of failing cases shows.
nlohmann::json storedBinding() {
    return {{"bindingID", bindingText}, {"displayIdentifier", "D1"}, {"status", "warning"},
            {"createdSpaceCount", 2},   {"issues", nlohmann::json::array()}};
}
nlohmann::json storedDesktop() {
    return {{"desktopID", desktopText}, {"displayIdentifier", "D1"}, {"index", -1}, {"status", "completed"}};
}
nlohmann::json storedDisplay() { return {{"displayIdentifier", "D1"}, {"status", "partiallyCompleted"}}; }
// The JSON library reads the inner {3, 4} as an array, because its elements are not pairs that
// start with a string.
nlohmann::json storedResult() {
    return {{"status", "completed"}, {"plans", nlohmann::json::array()}, {"restoredWindowIDs", {3, 4}}};
}

TEST(WorkspaceRestoreResult, RecordsDecodeWithTheirDefaults) {
    auto binding = WorkspaceTesting::decoded<WorkspaceRestoreBindingResult>(storedBinding());
    EXPECT_EQ(binding.status, Status::warning);
    EXPECT_EQ(binding.spaceResolutionSource, std::nullopt);
    EXPECT_EQ(binding.createdSpaceCount, 2);

    auto desktop = WorkspaceTesting::decoded<WorkspaceRestoreDesktopResult>(storedDesktop());
    EXPECT_EQ(desktop.index, -1);
    EXPECT_FALSE(desktop.didClean || desktop.didApplyLayout || desktop.didSkipUnchangedLayout);
    EXPECT_EQ(desktop.targetSpaceUUID, std::nullopt);

    auto display = WorkspaceTesting::decoded<WorkspaceRestoreDisplayResult>(storedDisplay());
    EXPECT_EQ(display.createdDesktopCount, 0);
    EXPECT_EQ(display.deletedDesktopCount, 0);
    EXPECT_EQ(display.status, Status::partiallyCompleted);

    auto result = WorkspaceTesting::decoded<WorkspaceRestoreResult>(storedResult());
    EXPECT_TRUE(result.bindings.empty() && result.desktops.empty() && result.displays.empty());
    EXPECT_FALSE(result.shouldRestoreBSPTree || result.preservesTargetSpaceWindowFrames ||
                 result.requiresTargetSpaceWindowCountChange);
    EXPECT_EQ(result.restoredWindowIDs, (std::vector<CGWindowID>{3, 4}));
    EXPECT_EQ(result.profileID, std::nullopt);

    // A source other than "profileIndex" reads as none.
    auto source = storedResult();
    // An unknown source is tolerated, unlike an unknown status, which fails the record. The same
    // object then gets the known word, to show that the key is read at all.
    source["spaceResolutionSource"] = "displayIndex";
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreResult>(source).spaceResolutionSource, std::nullopt);
    source["spaceResolutionSource"] = "profileIndex";
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreResult>(source).spaceResolutionSource,
              WorkspaceRestoreSpaceResolutionSource::profileIndex);
}

// Each case spoils one thing in a valid record and decodes it. The untouched records decode in
// `RecordsDecodeWithTheirDefaults`, so the failure comes from the change alone.
TEST(WorkspaceRestoreResult, RequiredKeysAndBadStatusesFailTheRecord) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        std::function<void(const nlohmann::json&)> decode;
        nlohmann::json (*stored)();
    };
    // The parameter only carries the record type; its value is never used, so a null pointer will
    // do. The returned closures all take a JSON value and return nothing, which lets the four
    // records share one table.
    auto decodes = []<class T>(T*) {
        return [](const nlohmann::json& json) { (void)WorkspaceTesting::decoded<T>(json); };
    };
    auto binding = decodes(static_cast<WorkspaceRestoreBindingResult*>(nullptr));
    auto desktop = decodes(static_cast<WorkspaceRestoreDesktopResult*>(nullptr));
    auto display = decodes(static_cast<WorkspaceRestoreDisplayResult*>(nullptr));
    auto result = decodes(static_cast<WorkspaceRestoreResult*>(nullptr));
    // Keeps the pointer, not a copy of the text. That holds because the callers pass string
    // literals, which live as long as the program.
    auto erase = [](const char* key) { return [key](nlohmann::json& json) { json.erase(key); }; };
    auto set = [](const char* key, nlohmann::json value) {
        return [key, value](nlohmann::json& json) { json[key] = value; };
    };
    // A list without a default is as strict as a single key: one issue that lacks its code and
    // outcome fails the whole binding, though the issue before it is complete. Status words are
    // matched exactly, so "Completed" with a capital fails. Window numbers are unsigned, so -4
    // fails instead of wrapping round to a large number.
    const std::vector<Case> cases{
        {"binding without bindingID", erase("bindingID"), binding, storedBinding},
        {"binding without displayIdentifier", erase("displayIdentifier"), binding, storedBinding},
        {"binding without status", erase("status"), binding, storedBinding},
        {"binding without createdSpaceCount", erase("createdSpaceCount"), binding, storedBinding},
        {"binding without issues", erase("issues"), binding, storedBinding},
        {"binding with one bad issue", set("issues", nlohmann::json::parse(R"([{"severity": "error", "code":
          "moveFailed", "outcome": "failed"}, {"severity": "error"}])")), binding, storedBinding},
        {"desktop without desktopID", erase("desktopID"), desktop, storedDesktop},
        {"desktop without index", erase("index"), desktop, storedDesktop},
        {"desktop without status", erase("status"), desktop, storedDesktop},
        {"display without displayIdentifier", erase("displayIdentifier"), display, storedDisplay},
        {"display with status \"Completed\"", set("status", "Completed"), display, storedDisplay},
        {"result without status", erase("status"), result, storedResult},
        {"result with status \"done\"", set("status", "done"), result, storedResult},
        {"result without plans", erase("plans"), result, storedResult},
        {"result without restoredWindowIDs", erase("restoredWindowIDs"), result, storedResult},
        {"result with a negative window number", set("restoredWindowIDs", {3, -4}), result, storedResult},
        {"result with one bad plan", set("plans", nlohmann::json::parse(R"([{"liveWindowID": 3}])")), result,
         storedResult},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto json = test.stored();
        test.change(json);
        EXPECT_THROW(test.decode(json), CodingSupport::KeyLookupFailure);
    }
    // Not an object at all.
    EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestoreResult>(nlohmann::json("result")), std::exception);
}

TEST(WorkspaceRestoreResult, ABadElementEmptiesTheListsThatHaveADefault) {
    auto json = storedResult();
    // The second element lacks required keys, so the whole list is dropped, the valid first
    // element with it, and decoding goes on.
    json["bindings"] = nlohmann::json::array({storedBinding(), {{"bindingID", bindingText}}});
    json["desktops"] = nlohmann::json::array({storedDesktop(), 7});
    json["displays"] = nlohmann::json::array({storedDisplay()});
    auto result = WorkspaceTesting::decoded<WorkspaceRestoreResult>(json);
    EXPECT_TRUE(result.bindings.empty());
    EXPECT_TRUE(result.desktops.empty());
    // The lists are judged apart: two bad ones do not harm the third. The size is asserted first,
    // because reading element 0 of an empty vector is undefined.
    ASSERT_EQ(result.displays.size(), 1u);
    EXPECT_EQ(result.displays[0].displayIdentifier, "D1");
}

TEST(WorkspaceRestoreResult, LayoutTextReadsTheOlderKeyAndAnyValueAndIsWrittenAsText) {
    auto older = storedResult();
    // Only the older key is present, so its text is taken. Writing uses the new key alone, so one
    // read and write moves a record over.
    older["flowLayout"] = "tree";
    auto fromOlder = WorkspaceTesting::decoded<WorkspaceRestoreResult>(older);
    EXPECT_EQ(fromOlder.layoutSnapshot, "tree");
    nlohmann::json written = fromOlder;
    EXPECT_EQ(written["layoutSnapshot"], "tree");
    EXPECT_FALSE(written.contains("flowLayout"));

    auto object = storedResult();
    // A value that is not text is kept as its compact JSON text. The keys come out sorted, a
    // before b, since the library's default object type orders them by name.
    object["layoutSnapshot"] = nlohmann::json::parse(R"({"b": 1, "a": [true]})");
    object["flowLayout"] = "ignored";
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreResult>(object).layoutSnapshot, R"({"a":[true],"b":1})");

    auto null = storedResult();
    // Other values become text, but null must read as no snapshot and not as the word "null".
    null["layoutSnapshot"] = nullptr;
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreResult>(null).layoutSnapshot, std::nullopt);

    // The desktop result's text is a plain string under its one key.
    auto desktop = storedDesktop();
    // Reading the older key is a rule of `WorkspaceRestoreResult`; here the key is ignored and
    // raises no error.
    desktop["flowLayout"] = "tree";
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreDesktopResult>(desktop).layoutSnapshot, std::nullopt);
}

TEST(WorkspaceRestoreResult, WritesEveryRecordAndReadsItBack) {
    WorkspaceRestoreResult empty;
    nlohmann::json emptyJSON = empty;
    for (const char* key : {"profileID", "targetSpaceUUID", "spaceResolutionSource", "layoutSnapshot"}) {
        EXPECT_FALSE(emptyJSON.contains(key)) << key;
    }
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreResult>(emptyJSON), empty);

    // Many members get values other than their defaults, because one lost in writing would
    // otherwise come back with its default and still compare equal.
    WorkspaceRestoreResult full;
    full.profileID = *Foundation::UUID::fromString(bindingText);
    full.status = Status::partiallyCompleted;
    full.targetSpaceUUID = "SPACE-1";
    full.spaceResolutionSource = WorkspaceRestoreSpaceResolutionSource::profileIndex;
    full.layoutSnapshot = "{}";
    full.shouldRestoreBSPTree = true;
    full.requiresTargetSpaceWindowCountChange = true;
    WorkspaceRestorePlan plan;
    plan.targetFrame = CGRectMake(1, 2, 3, 4);
    plan.action = "sameBundleID";
    full.plans = {plan};
    // The largest unsigned 32-bit number, 2^32 - 1. A detour through a signed 32-bit type would
    // turn it into -1, which the decoder refuses as a window number.
    full.restoredWindowIDs = {4294967295u};
    auto binding = WorkspaceTesting::decoded<WorkspaceRestoreBindingResult>(storedBinding());
    binding.issues = {issue(Severity::error, "x")};
    binding.spaceResolutionSource = WorkspaceRestoreSpaceResolutionSource::profileIndex;
    full.bindings = {binding};
    auto desktop = WorkspaceTesting::decoded<WorkspaceRestoreDesktopResult>(storedDesktop());
    desktop.layoutSnapshot = "tree";
    desktop.didApplyLayout = true;
    full.desktops = {desktop};
    full.displays = {WorkspaceTesting::decoded<WorkspaceRestoreDisplayResult>(storedDisplay())};
    nlohmann::json json = full;
    EXPECT_EQ(json["status"], "partiallyCompleted");
    EXPECT_EQ(json["bindings"][0]["spaceResolutionSource"], "profileIndex");
    auto read = WorkspaceTesting::decoded<WorkspaceRestoreResult>(json);
    EXPECT_EQ(read, full);
    EXPECT_EQ(std::hash<WorkspaceRestoreResult>{}(read), std::hash<WorkspaceRestoreResult>{}(full));
    EXPECT_NE(read, empty);
}

// A planning result reports both a missing key and a wrong type as `DecodingError`, where the
// records above give `KeyLookupFailure`. Neither of its lists has a default.
TEST(WorkspaceRestoreResult, PlanningResultsUsePlainKeyedCoding) {
    WorkspaceRestorePlanningResult planning{{WorkspaceRestorePlan{}}, {issue(Severity::warning, std::nullopt)}};
    nlohmann::json json = planning;
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestorePlanningResult>(json), planning);
    for (const char* key : {"plans", "issues"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestorePlanningResult>(missing), Foundation::DecodingError);
        auto malformed = json;
        malformed[key] = "x";
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestorePlanningResult>(malformed), Foundation::DecodingError);
    }
    EXPECT_EQ(std::hash<WorkspaceRestorePlanningResult>{}(planning),
              std::hash<WorkspaceRestorePlanningResult>{}(WorkspaceRestorePlanningResult(planning)));
}

TEST(WorkspaceRestoreResult, TaskRecordsStartEmpty) {
    TargetDesktop target{*Foundation::UUID::fromString(desktopText), WorkspaceTesting::display("D1"), true};
    auto desktop = std::make_shared<WorkspaceRestoreDesktopTask>(target, -1, std::nullopt);
    WorkspaceRestoreDisplayTask display(TargetDisplay{WorkspaceTesting::display("D1"), {target}}, 2, {desktop});
    // The display holds shared pointers, so this is the very task made above, and a change made
    // through one is seen through the other.
    EXPECT_EQ(display.desktops.front()->index, -1);
    // Flags start false and the count of created desktops at 0, so a task that nobody has worked
    // on does not look done.
    EXPECT_FALSE(desktop->membersRestored || desktop->didClean || desktop->requiresLayoutRestore ||
                 desktop->requiresFrameStability);
    EXPECT_FALSE(display.isBlocked);
    EXPECT_EQ(display.preparationError, std::nullopt);
    EXPECT_EQ(display.createdDesktopCount, 0);
}

} // namespace WorkspaceRestoreResultTests
