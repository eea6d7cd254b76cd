#include "Workspace/Preview/TemplateOperationEditorRules.hpp"

#include <gtest/gtest.h>

namespace TemplateOperationEditorRulesTests {

using namespace Workspace;
using NewWindow = WLOpenNewWindow::Kind;

TEST(LaunchApplicationEditor, WriteTable) {
    using Launch = WLLaunchApplication;
    struct Case {
        const char* name;
        Launch before;
        std::optional<Launch> chosenMode;
        std::optional<std::string> typed;
        Launch after;
    } cases[] = {
        {"shell to AppleScript keeps the text", Launch::shell("open -a X"), Launch::appleScript(""), std::nullopt,
         Launch::appleScript("open -a X")},
        {"AppleScript to shell keeps the text", Launch::appleScript("tell"), Launch::shell(""), std::nullopt,
         Launch::shell("tell")},
        {"typing keeps the kind", Launch::appleScript("a"), std::nullopt, "  ", Launch::appleScript("  ")},
    };
    for (const auto& testCase : cases) {
        auto after = testCase.chosenMode ? LaunchApplicationEditorRules::choosingMode(testCase.before, *testCase.chosenMode)
                                         : LaunchApplicationEditorRules::typing(testCase.before, *testCase.typed);
        EXPECT_EQ(after, testCase.after) << testCase.name;
    }
    // The menu shows the current kind whatever the text.
    EXPECT_EQ(LaunchApplicationEditorRules::mode(Launch::appleScript("x")), LaunchApplicationEditorRules::modes()[1].value);
    EXPECT_STREQ(LaunchApplicationEditorRules::prompt(Launch::appleScript("")),
                 "tell application id \"{{bundleId}}\"\n  \nend tell");
    EXPECT_STREQ(LaunchApplicationEditorRules::prompt(Launch::shell("")), "open -n -b {{bundleId}}");
}

TEST(OpenNewWindowEditor, WriteTable) {
    struct Case {
        const char* name;
        WLOpenNewWindow before;
        std::optional<NewWindow> chosenMode;
        std::optional<std::string> typed;
        WLOpenNewWindow after;
    } cases[] = {
        {"shell to AppleScript keeps the text", {NewWindow::shell, "x"}, NewWindow::appleScript, std::nullopt,
         {NewWindow::appleScript, "x"}},
        {"script to reuse drops the text", {NewWindow::appleScript, "x"}, NewWindow::reuseExisting, std::nullopt,
         {NewWindow::reuseExisting, ""}},
        {"script to Command-N drops the text", {NewWindow::shell, "x"}, NewWindow::commandN, std::nullopt,
         {NewWindow::commandN, ""}},
        {"back to a script starts empty", {NewWindow::reuseExisting, ""}, NewWindow::appleScript, std::nullopt,
         {NewWindow::appleScript, ""}},
        {"typing into a script", {NewWindow::shell, "x"}, std::nullopt, "y", {NewWindow::shell, "y"}},
        {"typing without a script changes nothing", {NewWindow::commandN, ""}, std::nullopt, "y",
         {NewWindow::commandN, ""}},
    };
    for (const auto& testCase : cases) {
        auto after = testCase.chosenMode
                         ? OpenNewWindowEditorRules::choosingMode(testCase.before, {*testCase.chosenMode, {}})
                         : OpenNewWindowEditorRules::typing(testCase.before, *testCase.typed);
        EXPECT_EQ(after, testCase.after) << testCase.name;
    }
    const auto& modes = OpenNewWindowEditorRules::modes();
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_STREQ(modes[0].label, "Send ⌘N");
    EXPECT_STREQ(modes[3].label, "Reuse Existing Window");
    EXPECT_EQ(OpenNewWindowEditorRules::mode({NewWindow::shell, "long script"}), modes[1].value);
    EXPECT_EQ(OpenNewWindowEditorRules::text({NewWindow::commandN, ""}), "");
    EXPECT_EQ(OpenNewWindowEditorRules::prompt({NewWindow::reuseExisting, ""}), nullptr);
}

} // namespace TemplateOperationEditorRulesTests
