/*
 * Pins the help table of script variables: its tokens, their order and the operations listed for
 * each, so a change to the table has to be repeated in the expected list here.
 */
#include "Workspace/Preview/WorkspaceWindowScriptHelpContent.hpp"

#include <gtest/gtest.h>

#include <set>

namespace WorkspaceWindowScriptHelpContentTests {

using Workspace::WorkspaceWindowScriptHelpContent;

TEST(WorkspaceWindowScriptHelpContent, SevenRowsInOrderBuiltOnce) {
    const auto& rows = WorkspaceWindowScriptHelpContent::supportedVariables();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"{{bundleId}}", "All operations"},
        {"{{appName}}", "All operations"},
        {"{{windowInfo}}", "captureArguments, resolveWindow"},
        {"{{candidateWindows}}", "resolveWindow"},
        {"{{pid}}", "All operations"},
        {"{{arg}}", "All operations"},
        {"{{args}}", "All operations"},
    };
    // An ASSERT, because the loop indexes both lists and a shorter table would be read past its
    // end.
    ASSERT_EQ(rows.size(), expected.size());
    std::set<std::string> tokens;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].token, expected[index].first);
        EXPECT_EQ(rows[index].operations, expected[index].second);
        EXPECT_FALSE(rows[index].description.empty());
        tokens.insert(rows[index].token);
    }
    // A set drops duplicates, so equal sizes mean no token appears twice.
    EXPECT_EQ(tokens.size(), rows.size());
    EXPECT_EQ(rows[4].description, "Current process ID, when available");
    // Equal addresses show that a second call returns the same table and does not build another.
    EXPECT_EQ(&WorkspaceWindowScriptHelpContent::supportedVariables(), &rows);
}

} // namespace WorkspaceWindowScriptHelpContentTests
