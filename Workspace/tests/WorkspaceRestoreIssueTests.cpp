#include "Workspace/Restore/WorkspaceRestoreIssue.hpp"

#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace WorkspaceRestoreIssueTests {

using namespace Workspace;
using Severity = WorkspaceRestoreIssueSeverity;
using Code = WorkspaceRestoreIssueCode;
using Outcome = WorkspaceRestoreIssueOutcome;

TEST(WorkspaceRestoreIssue, EnumerationsReadExactlyTheirRawTexts) {
    const std::vector<std::pair<Code, std::string>> codes{
        {Code::targetSpaceNotFound, "targetSpaceNotFound"},   {Code::unexpectedFailure, "unexpectedFailure"},
        {Code::missingLiveWindow, "missingLiveWindow"},       {Code::launchTimeout, "launchTimeout"},
        {Code::appHideFailed, "appHideFailed"},               {Code::newWindowNotAllowed, "newWindowNotAllowed"},
        {Code::displaySpacesUnavailable, "displaySpacesUnavailable"},
        {Code::applicationNotResponding, "applicationNotResponding"},
    };
    for (const auto& [code, text] : codes) {
        EXPECT_EQ(rawValue(code), text);
    }
    EXPECT_EQ(static_cast<int>(Code::launchTimeout), 26);
    EXPECT_EQ(static_cast<int>(Code::appHideFailed), 29);
    EXPECT_EQ(RestoreRawTextNames<Code>::names.size(), 36u);
    // Every code reads back from its own text, and from nothing else.
    std::unordered_set<std::string_view> seen;
    for (std::size_t index = 0; index < RestoreRawTextNames<Code>::names.size(); ++index) {
        auto code = static_cast<Code>(index);
        EXPECT_TRUE(seen.insert(rawValue(code)).second);
        EXPECT_EQ(fromRawValue<Code>(rawValue(code)), code);
    }
    EXPECT_EQ(fromRawValue<Code>("MoveFailed"), std::nullopt);
    EXPECT_EQ(fromRawValue<Severity>("warning"), Severity::warning);
    EXPECT_EQ(fromRawValue<Severity>("Warning"), std::nullopt);
    EXPECT_EQ(fromRawValue<Outcome>("blocked"), Outcome::blocked);
    EXPECT_EQ(fromRawValue<Outcome>(""), std::nullopt);
}

TEST(WorkspaceRestoreIssue, ABlockedIssueMustBeAnError) {
    EXPECT_NO_THROW(WorkspaceRestoreIssue(Severity::error, Code::moveFailed, Outcome::blocked));
    EXPECT_THROW(WorkspaceRestoreIssue(Severity::warning, Code::moveFailed, Outcome::blocked), std::logic_error);
    EXPECT_THROW(WorkspaceRestoreIssue(Severity::success, Code::moveFailed, Outcome::blocked), std::logic_error);
    EXPECT_NO_THROW(WorkspaceRestoreIssue(Severity::warning, Code::moveFailed, Outcome::failed));
}

TEST(WorkspaceRestoreIssue, MessageIsTheDetailWhenThereIsOne) {
    WorkspaceRestoreIssue none(Severity::warning, Code::moveFailed, Outcome::failed);
    EXPECT_EQ(none.message(), "Workspace restoration encountered an issue.");
    WorkspaceRestoreIssue empty(Severity::warning, Code::moveFailed, Outcome::failed, {}, {}, {}, {}, {}, "");
    EXPECT_EQ(empty.message(), "");
    WorkspaceRestoreIssue detailed(Severity::warning, Code::moveFailed, Outcome::failed, {}, {}, {}, {}, {},
                                   "Could not move.");
    EXPECT_EQ(detailed.message(), "Could not move.");
}

TEST(WorkspaceRestoreIssue, CodesAsJSONWithOnlyThePresentOptionals) {
    nlohmann::json minimal{{"severity", "warning"}, {"code", "moveFailed"}, {"outcome", "failed"}};
    auto issue = WorkspaceTesting::decoded<WorkspaceRestoreIssue>(minimal);
    EXPECT_EQ(issue, WorkspaceRestoreIssue(Severity::warning, Code::moveFailed, Outcome::failed));
    EXPECT_EQ(nlohmann::json(issue), minimal);

    WorkspaceRestoreIssue full(Severity::error, Code::launchTimeout, Outcome::blocked,
                               *Foundation::UUID::fromString("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), 0u, "Mail",
                               "D1", "Studio", "Timed out.");
    nlohmann::json json = full;
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json["liveWindowID"], 0);
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestoreIssue>(json), full);

    // Decoding takes a stored issue as written, rule or not; an unreadable optional is absent.
    auto odd = minimal;
    odd["outcome"] = "blocked";
    odd["liveWindowID"] = "seven";
    auto oddIssue = WorkspaceTesting::decoded<WorkspaceRestoreIssue>(odd);
    EXPECT_EQ(oddIssue.outcome, Outcome::blocked);
    EXPECT_EQ(oddIssue.severity, Severity::warning);
    EXPECT_EQ(oddIssue.liveWindowID, std::nullopt);

    struct Bad {
        const char* key;
        nlohmann::json value;
    };
    for (const auto& bad : std::vector<Bad>{{"code", "MoveFailed"},
                                            {"code", "nothing"},
                                            {"severity", "fatal"},
                                            {"outcome", 1},
                                            {"code", nullptr}}) {
        SCOPED_TRACE(bad.value.dump());
        auto json = minimal;
        json[bad.key] = bad.value;
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestoreIssue>(json), CodingSupport::KeyLookupFailure);
    }
    for (const char* key : {"severity", "code", "outcome"}) {
        auto json = minimal;
        json.erase(key);
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestoreIssue>(json), CodingSupport::KeyLookupFailure);
    }
}

TEST(WorkspaceRestoreIssue, EveryFieldCountsForEqualityAndHashMarksPresence) {
    WorkspaceRestoreIssue base(Severity::warning, Code::moveFailed, Outcome::failed, {}, {}, {}, "D1", "Studio");
    auto otherName = base;
    otherName.displayName = "Other";
    EXPECT_NE(base, otherName);
    auto noWindow = base;
    auto windowZero = base;
    windowZero.liveWindowID = 0;
    EXPECT_NE(noWindow, windowZero);
    EXPECT_NE(std::hash<WorkspaceRestoreIssue>{}(noWindow), std::hash<WorkspaceRestoreIssue>{}(windowZero));
    // An absent name and an empty one are different issues that hash apart.
    auto emptyApp = base;
    emptyApp.appName = "";
    EXPECT_NE(base, emptyApp);
    EXPECT_NE(std::hash<WorkspaceRestoreIssue>{}(base), std::hash<WorkspaceRestoreIssue>{}(emptyApp));
    auto copy = base;
    EXPECT_EQ(base, copy);
    EXPECT_EQ(std::hash<WorkspaceRestoreIssue>{}(base), std::hash<WorkspaceRestoreIssue>{}(copy));
}

} // namespace WorkspaceRestoreIssueTests
