/*
 * Checks the table of command rows behind the vantrel command line: its size and order, how its
 * rows agree with the option rules, and the usage text built from a row. Rows are reached either
 * by walking all() or through forOperation, and the first test ties the two together by address.
 * Counts, positions and texts are written out literally, so adding, moving or rewording a command
 * can mean changing expectations here as well.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Model/TextLists.hpp"
#include "VantrelCLI/Request/CLICommandDefinition.hpp"

#include <gtest/gtest.h>

#include <set>

namespace CLICommandTableTests {

using namespace VantrelCLI;
using Op = CLIOperation;

TEST(CLICommandDefinition, TableCoversEveryOperationOnce) {
    const auto& table = CLICommandDefinition::all();
    ASSERT_EQ(table.size(), 49U);
    // Sets drop duplicates, so two rows sharing an operation or a path would leave 48 entries for
    // 49 rows.
    std::set<Op> operations;
    std::set<std::string> paths;
    for (const auto& row : table) {
        operations.insert(row.operation);
        paths.insert(row.path);
        // Compares addresses, not contents: forOperation has to return a reference into the same
        // table as all(), not a copy of the row.
        EXPECT_EQ(&CLICommandDefinition::forOperation(row.operation), &row);
    }
    EXPECT_EQ(operations.size(), 49U);
    EXPECT_EQ(paths.size(), 49U);
}

// A table rebuilt in the operations' declaration order fails here.
TEST(CLICommandDefinition, TableOrderDiffersFromOperationOrder) {
    const auto& table = CLICommandDefinition::all();
    // Positions count from zero, so a row inserted ahead of these shifts them all and every index
    // below it has to move too.
    EXPECT_EQ(table[9].operation, Op::desktopFocus);
    EXPECT_EQ(table[10].operation, Op::displayFocus);
    EXPECT_EQ(table[11].operation, Op::move);
    EXPECT_EQ(table[12].operation, Op::resize);
    EXPECT_EQ(table[33].operation, Op::flowRatio);
    EXPECT_EQ(table[34].operation, Op::flowApply);
    EXPECT_EQ(table[35].operation, Op::flowGroupList);
    EXPECT_EQ(table[36].operation, Op::flowGroupGet);
    EXPECT_EQ(table[37].operation, Op::flowGroupFocus);
    EXPECT_EQ(table.front().path, "status");
    EXPECT_EQ(table.back().path, "snap apply");
}

TEST(CLICommandDefinition, RowsAreConsistentWithTheGrammar) {
    // The option names the validator can see in typed arguments.
    const std::set<std::string> checkable{
        "window", "windows", "desktop",     "direction", "enabled", "target", "around", "relative-to", "side",
        "first",  "second",  "orientation", "x",         "y",       "width",  "height", "value"};
    // The question mark is part of the stored text, so "window" and "window?" are separate entries
    // and both have to be listed.
    const std::set<std::string> positionals{"window", "window?",    "desktop", "display",
                                            "mode?",  "operation?", "group"};
    const auto& table = CLICommandDefinition::all();
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(row.available);
        EXPECT_FALSE(row.unavailableReason.has_value());
        EXPECT_FALSE(row.requiredMode.has_value());
        EXPECT_FALSE(row.summary.empty());
        // A required option must also be among the row's own options, and must be a name from the
        // checkable set above.
        for (const auto& required : row.requiredOptions) {
            EXPECT_NE(std::find(row.options.begin(), row.options.end(), required), row.options.end())
                << required;
            EXPECT_TRUE(checkable.contains(required)) << required;
        }
        // Usage prints the global options after a row's own, so a global name kept in a row would
        // be listed twice.
        for (const auto& option : row.options) {
            EXPECT_FALSE(VantrelCommandParser::isGlobalOption(option)) << option;
        }
        if (row.positional) {
            EXPECT_TRUE(positionals.contains(*row.positional));
        }
        // No path is the leading words of another.
        for (const auto& other : table) {
            if (&other != &row) {
                // The row itself is skipped by address because it does match its own words. A row
                // with the path "flow group" would match the words of "flow group get", and which
                // command was found would then depend on table order.
                EXPECT_FALSE(other.matches(splitAtEvery(row.path, ' '))) << other.path;
            }
        }
    }
}

TEST(CLICommandDefinition, SampleRows) {
    const auto& ratio = CLICommandDefinition::forOperation(Op::flowRatio);
    EXPECT_EQ(ratio.path, "flow ratio");
    EXPECT_EQ(ratio.summary, "Set the first child's fraction of an enclosing split.");
    // Vector comparison makes the order of the options count, not just their presence.
    EXPECT_EQ(ratio.options, (std::vector<std::string>{"around", "value", "axis"}));
    EXPECT_EQ(ratio.requiredOptions, (std::vector<std::string>{"around", "value"}));
    EXPECT_FALSE(ratio.positional.has_value());

    const auto& place = CLICommandDefinition::forOperation(Op::snapPlace);
    EXPECT_EQ(place.path, "snap place");
    EXPECT_EQ(place.options, (std::vector<std::string>{"window", "relative-to", "side", "edge"}));
    EXPECT_EQ(place.requiredOptions, std::vector<std::string>{"window"});

    const auto& frame = CLICommandDefinition::forOperation(Op::setFrame);
    EXPECT_EQ(frame.path, "set-frame");
    EXPECT_EQ(frame.requiredOptions, (std::vector<std::string>{"x", "y", "width", "height"}));
    // An optional equals a plain text only when it holds a value, so a row without a positional
    // fails here too.
    EXPECT_EQ(frame.positional, "window");

    const auto& apply = CLICommandDefinition::forOperation(Op::flowApply);
    EXPECT_EQ(apply.options, (std::vector<std::string>{"file", "stdin"}));
    // Neither input source is marked as required, so the row alone does not say that one of them
    // must be given.
    EXPECT_TRUE(apply.requiredOptions.empty());
    EXPECT_EQ(CLICommandDefinition::forOperation(Op::appHide).positional, "window?");
    EXPECT_EQ(CLICommandDefinition::forOperation(Op::flowGroupFocus).summary,
              "Focus the previous or next tab, wrapping in group order.");
}

TEST(CLICommandDefinition, MatchesLeadingWords) {
    const auto& groupGet = CLICommandDefinition::forOperation(Op::flowGroupGet);
    // Words after the path are allowed: "g1" is left over once the three path words have matched.
    EXPECT_TRUE(groupGet.matches({"flow", "group", "get", "g1"}));
    EXPECT_TRUE(groupGet.matches({"flow", "group", "get"}));
    // The remaining cases fail on too few words, on letter case, and on a single word holding
    // spaces, which is not split.
    EXPECT_FALSE(groupGet.matches({"flow", "group"}));
    EXPECT_FALSE(groupGet.matches({"flow", "group", "Get"}));
    EXPECT_FALSE(groupGet.matches({"flow group get"}));
    EXPECT_FALSE(CLICommandDefinition::forOperation(Op::status).matches({}));
}

TEST(CLICommandDefinition, Usage) {
    // The positional stands in angle brackets after the path, and the row's own three options come
    // before the eight global ones. There is no newline at the end.
    EXPECT_EQ(CLICommandDefinition::forOperation(Op::focus).usage(),
              "  vantrel focus <window?>\n"
              "    Focus a window, prev/next/recent, or directional neighbor.\n"
              "    Options: --from, --direction, --desktop, --json, --timeout, --socket, --request-id, "
              "--if-revision, "
              "--dry-run, --activate-desktop, --help");
    // With no positional and no options of its own, the row shows the bare path and only the
    // global options.
    EXPECT_EQ(CLICommandDefinition::forOperation(Op::status).usage(),
              "  vantrel status\n"
              "    Show app readiness and mode.\n"
              "    Options: --json, --timeout, --socket, --request-id, --if-revision, --dry-run, "
              "--activate-desktop, "
              "--help");
}

TEST(VantrelCommandParser, OptionLists) {
    // Being a flag and being global are separate properties: "json" is both, "timeout" is global
    // but takes a value, and "follow" is a flag without being global.
    for (auto flag : {"json", "dry-run", "activate-desktop", "all-eligible", "focused", "include-fullscreen",
                      "follow", "stdin", "help"}) {
        EXPECT_TRUE(VantrelCommandParser::isFlagOption(flag)) << flag;
    }
    // "Json" shows that the lookup respects letter case, and the empty name is simply not a flag.
    for (auto valued : {"timeout", "socket", "windows", "enabled", "Json", ""}) {
        EXPECT_FALSE(VantrelCommandParser::isFlagOption(valued)) << valued;
    }
    // These are the eight names that close each usage text above, from --json to --help.
    EXPECT_EQ(VantrelCommandParser::globalOptions.size(), 8U);
    EXPECT_EQ(VantrelCommandParser::version, "1.0.0");
    EXPECT_EQ(VantrelCommandParser::versionText, "vantrel 1.0.0");
}

} // namespace CLICommandTableTests
