#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QComboBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace TemplateOperationEditorsTests {

using namespace Workspace;

// Picks a menu entry as the user does.
void choose(QComboBox& menu, const QString& label) {
    const int index = menu.findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    menu.setCurrentIndex(index);
    Q_EMIT menu.activated(index);
}

TEST(LaunchApplicationEditor, TheMenuAndTheScriptFieldWriteThroughTheBinding) {
    TestSupport::qtApplication();
    auto action = std::make_shared<WLLaunchApplication>(WLLaunchApplication::shell("open -a X"));
    Workspace::LaunchApplicationEditor editor(SwiftUI::Binding<WLLaunchApplication>::stored(action));
    EXPECT_EQ(editor.modeMenu().currentText(), QStringLiteral("Run Shell Command"));
    EXPECT_EQ(editor.scriptEditor().editor().toPlainText(), QStringLiteral("open -a X"));
    choose(editor.modeMenu(), QStringLiteral("Run AppleScript"));
    EXPECT_EQ(*action, WLLaunchApplication::appleScript("open -a X"));
    editor.scriptEditor().editor().setPlainText(QString());
    EXPECT_EQ(*action, WLLaunchApplication::appleScript(""));
    EXPECT_EQ(editor.scriptEditor().prompt().toStdString(), appleScriptPrompt);
}

TEST(OpenNewWindowEditor, TheScriptFieldShowsOnlyForScripts) {
    TestSupport::qtApplication();
    auto action = std::make_shared<WLOpenNewWindow>(WLOpenNewWindow{WLOpenNewWindow::Kind::appleScript, "tell"});
    Workspace::OpenNewWindowEditor editor(SwiftUI::Binding<WLOpenNewWindow>::stored(action));
    EXPECT_FALSE(editor.scriptEditor().isHidden());
    choose(editor.modeMenu(), QStringLiteral("Reuse Existing Window"));
    EXPECT_EQ(action->kind, WLOpenNewWindow::Kind::reuseExisting);
    EXPECT_TRUE(editor.scriptEditor().isHidden());
    choose(editor.modeMenu(), QStringLiteral("Run AppleScript"));
    EXPECT_FALSE(editor.scriptEditor().isHidden());
    EXPECT_EQ(editor.scriptEditor().editor().toPlainText(), QString());
    editor.scriptEditor().editor().setPlainText(QStringLiteral("echo"));
    choose(editor.modeMenu(), QStringLiteral("Run Shell Command"));
    EXPECT_EQ(*action, (WLOpenNewWindow{WLOpenNewWindow::Kind::shell, "echo"}));
    EXPECT_EQ(editor.scriptEditor().prompt().toStdString(), shellScriptPrompt);
}

} // namespace TemplateOperationEditorsTests
