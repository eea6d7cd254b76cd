/*
 * Checks the editable list of launch arguments apart from its widgets. Rows are built from stored
 * arguments, changed through their ids, and turned back into arguments by committed(), which drops
 * empty rows and leaves the other settings alone.
 */
#include "Workspace/Preview/WorkspaceWindowArgumentRows.hpp"

#include <gtest/gtest.h>

namespace WorkspaceWindowArgumentRowsTests {

using namespace Workspace;

std::vector<std::string> values(const WorkspaceWindowArgumentRows& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows.arguments()) {
        texts.push_back(row.value);
    }
    return texts;
}

// The flag and the template path are filled in so that a test can see whether committing keeps the
// fields it has no business with.
AppOpenNewWindowArgs argsOf(std::vector<std::string> args, std::optional<std::string> arg = std::nullopt) {
    AppOpenNewWindowArgs openArgs;
    openArgs.enableArg = true;
    openArgs.launchTemplatePath = "~/t.yaml";
    openArgs.args = std::move(args);
    openArgs.arg = std::move(arg);
    return openArgs;
}

TEST(WorkspaceWindowArgumentRows, RowsAreBuiltFromTheArgumentList) {
    struct Case {
        const char* name;
        AppOpenNewWindowArgs openArgs;
        bool editable;
        std::vector<std::string> rows;
    } cases[] = {
        {"two stored", argsOf({"a", "", "b"}), true, {"a", "b"}},
        {"editable, none", argsOf({}), true, {""}},
        {"read-only, none", argsOf({}), false, {}},
        {"only the older arg", argsOf({}, "old"), true, {"old"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(values(WorkspaceWindowArgumentRows(testCase.openArgs, testCase.editable)), testCase.rows)
            << testCase.name;
    }
}

TEST(WorkspaceWindowArgumentRows, EditsCommitTheNonEmptyValuesAsTyped) {
    auto stored = argsOf({"a", "b"});
    WorkspaceWindowArgumentRows rows(stored, true);
    // Only a truly empty value is dropped: two spaces count as an argument and are kept untrimmed.
    ASSERT_TRUE(rows.setValue(rows.arguments()[1].id, "  "));
    auto written = rows.committed(stored);
    EXPECT_EQ(written.args, (std::vector<std::string>{"a", "  "}));
    EXPECT_FALSE(written.arg);
    EXPECT_TRUE(written.enableArg);
    EXPECT_EQ(written.launchTemplatePath, "~/t.yaml");

    ASSERT_TRUE(rows.addArgument());
    EXPECT_EQ(values(rows), (std::vector<std::string>{"a", "  ", ""}));
    // The blank row exists on the editing side alone until it gets a value.
    EXPECT_EQ(rows.committed(stored).args, (std::vector<std::string>{"a", "  "}));
    ASSERT_TRUE(rows.setValue(rows.arguments()[2].id, "a"));
    EXPECT_EQ(rows.committed(stored).args, (std::vector<std::string>{"a", "  ", "a"}));

    auto older = argsOf({}, "old");
    WorkspaceWindowArgumentRows moved(older, true);
    ASSERT_TRUE(moved.setValue(moved.arguments()[0].id, "older"));
    EXPECT_EQ(moved.committed(older).args, std::vector<std::string>{"older"});
    // The older argument now lives in the list, so its own field is emptied; otherwise the value
    // would be stored twice.
    EXPECT_FALSE(moved.committed(older).arg);

    // No blank row comes back after the last removal, or this loop would not end.
    while (!rows.arguments().empty()) {
        ASSERT_TRUE(rows.removeArgument(rows.arguments().front().id));
    }
    EXPECT_TRUE(rows.committed(stored).args.empty());
}

TEST(WorkspaceWindowArgumentRows, ReadOnlyRowsNeverChange) {
    WorkspaceWindowArgumentRows rows(argsOf({"a"}), false);
    // Each refused change answers false, which is how a caller learns that there is nothing to
    // commit.
    EXPECT_FALSE(rows.addArgument());
    EXPECT_FALSE(rows.setValue(rows.arguments()[0].id, "b"));
    EXPECT_FALSE(rows.removeArgument(rows.arguments()[0].id));
    EXPECT_EQ(values(rows), std::vector<std::string>{"a"});
}

} // namespace WorkspaceWindowArgumentRowsTests
