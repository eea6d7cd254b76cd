/*
 * Checks the sheet that shows, creates and edits the launch template of a window, from the form
 * fields down to the files on disk. The fixture's window and template folders decide the mode in
 * which a sheet opens; saving writes a file into the custom folder, stores its path in the
 * window's arguments and calls the dismiss callback. Tests often open a second sheet afterwards,
 * because the mode follows from what the first one stored. Other tests cover the help popover, the
 * repository link and pictures of each mode.
 */
#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowCommandsView.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowScriptHelpView.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/Preview/TemplateCatalogTesting.hpp"

#include "Platform/AppKit/NSHapticFeedbackManager.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/OpenedURLs.hpp"
#include "Platform/Simulator/World.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace WorkspaceWindowCommandsViewTests {

using namespace TemplateCatalogTesting;
using Mode = WorkspaceWindowCommandsModel::Mode;

// Joins the sheet to the catalog fixture, whose window, binding and template folders it uses.
class WorkspaceWindowCommandsView : public TemplateCatalogTest {
protected:
    // `creates` asks for a new template; otherwise the sheet edits or shows the one the window
    // has. The dismiss callback captures the fixture, so a sheet must not outlive its test.
    std::unique_ptr<Workspace::WorkspaceWindowCommandsView> open(bool creates, bool editable = true) {
        return std::make_unique<Workspace::WorkspaceWindowCommandsView>(
            windowBinding(), window.appInfo.localizedName, creates, editable, [this] { ++dismissals; });
    }

    // Counts the sheets that closed themselves, so a test can tell a successful save from one that
    // stopped with a message.
    int dismissals = 0;
};

TEST_F(WorkspaceWindowCommandsView, OpeningTable) {
    // Both templates are meant for other applications and matter here by name alone. "Notes" is
    // taken, and "notes 2" takes "Notes 2" because case is ignored, so the first free suggestion
    // is "Notes 3".
    addTemplate(true, "Notes", TemplateTesting::templateFor("com.other.Notes"));
    addTemplate(true, "notes 2", TemplateTesting::templateFor("com.other.Notes2"));
    {
        auto sheet = open(true);
        EXPECT_EQ(sheet->model().mode(), Mode::create);
        EXPECT_EQ(sheet->title(), QStringLiteral("Create Custom Template"));
        EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Notes 3"));
        EXPECT_TRUE(sheet->nameField()->isEnabled());
    }
    clearTemplateFolders();
    addTemplate(true, "No tes", TemplateTesting::templateFor("com.other.Notes"));
    // Spaces are ignored too: "No tes" blocks "Notes", and the suggestion moves on to "Notes 2".
    EXPECT_EQ(open(true)->nameField()->text(), QStringLiteral("Notes 2"));

    // From an official template: the window's own identifier, the template's operations and policy.
    addTemplate(false, "Editor", officialEditor);
    {
        auto sheet = open(true);
        EXPECT_EQ(sheet->bundleIdentifiersField()->toPlainText(), QStringLiteral("com.example.Editor"));
        EXPECT_EQ(sheet->model().draftLaunchApplication, WLLaunchApplication::appleScript("launch it"));
        EXPECT_EQ(sheet->model().draftOpenNewWindow, (WLOpenNewWindow{WLOpenNewWindow::Kind::shell, "new window"}));
        EXPECT_TRUE(sheet->argumentPolicySegment(AppTemplate::ArgumentPolicy::one)->isChecked());
    }
    {
        // Not creating: an official template is only shown.
        auto sheet = open(false);
        EXPECT_EQ(sheet->model().mode(), Mode::view);
        EXPECT_EQ(sheet->title(), QStringLiteral("View Template"));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("templateName"))->text(), QStringLiteral("Editor"));
        // The text view is a plain text edit when the file could be read and a label when it could
        // not, so the cast tells the two cases apart.
        auto* text = dynamic_cast<QPlainTextEdit*>(sheet->templateTextView());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText().toStdString(), officialEditor);
        // View mode has a label for the name and no field, so nameField() is null and must not be
        // used there.
        EXPECT_EQ(sheet->nameField(), nullptr);
        EXPECT_EQ(sheet->size(), QSize(720, 600));
    }

    // No template at all, no name: the defaults.
    clearTemplateFolders();
    // With the name gone, the suggestion falls back to a fixed one. With no template to copy from,
    // the operations are the built-in ones: open the bundle identifier and reuse an existing
    // window.
    window.appInfo.localizedName.clear();
    window.openArgs.enableArg = true;
    auto sheet = open(true);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Custom Template"));
    EXPECT_EQ(sheet->model().draftLaunchApplication, WLLaunchApplication::shell("open -b {{bundleId}}"));
    EXPECT_EQ(sheet->model().draftOpenNewWindow.kind, WLOpenNewWindow::Kind::reuseExisting);
    EXPECT_EQ(sheet->model().draftArgumentPolicy, AppTemplate::ArgumentPolicy::many);
    EXPECT_EQ(sheet->size(), QSize(560, 580));
}

TEST_F(WorkspaceWindowCommandsView, ErrorTextsInOrderLeaveTheWindowAlone) {
    addTemplate(true, "Taken", TemplateTesting::templateFor("com.other.Taken"));
    // The checks run in the order name, bundle identifiers, scripts, and the first failure is the
    // one reported. The first row fails all three but names only the template name; the second has
    // no identifiers and no script, and names the identifiers. "ta ken" clashes with "Taken"
    // because case and spaces do not count. An identifier is also a pattern, so an unbalanced
    // parenthesis is refused, and the message quotes the line at fault.
    struct Case {
        std::string name;
        std::string bundleIds;
        std::string launch;
        std::string error;
    };
    const Case cases[] = {
        {" \n ", "", "", "Enter a template name."},
        {"Editor", "\n  \n", "", "Enter at least one Bundle ID."},
        {"a/b", "com.example.Editor", "open", "Enter a valid template name without slashes, colons, or a leading dot."},
        {".hidden", "com.example.Editor", "open", "Enter a valid template name without slashes, colons, or a leading dot."},
        {"ta ken", "com.example.Editor", "open", "A custom template with this name already exists. Choose another name."},
        {"Editor", "com.example.Editor\n(unbalanced", "open", "Invalid Bundle ID pattern: (unbalanced"},
        {"Editor", "com.example.Editor", " \n\t ", "Enter a command for each script action."},
    };
    auto sheet = open(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        sheet->nameField()->setText(QString::fromStdString(c.name));
        // The draft is set directly as well, so that the checked name is exactly the one in the
        // table, whatever the single-line field makes of a line break.
        sheet->model().draftTemplateName = c.name;
        sheet->bundleIdentifiersField()->setPlainText(QString::fromStdString(c.bundleIds));
        sheet->launchApplicationEditor()->scriptEditor().editor().setPlainText(QString::fromStdString(c.launch));
        sheet->saveButton()->click();
        EXPECT_EQ(sheet->saveErrorLabel().text().toStdString(), c.error);
        // A failed save leaves the sheet in its mode, which is why one sheet can serve all rows of
        // the table.
        EXPECT_EQ(sheet->model().mode(), Mode::create);
    }
    // Editing a field keeps the message until the next attempt.
    sheet->launchApplicationEditor()->scriptEditor().editor().setPlainText(QStringLiteral("open -b x"));
    EXPECT_EQ(sheet->saveErrorLabel().text().toStdString(), "Enter a command for each script action.");
    EXPECT_EQ(windowWrites, 0);
    EXPECT_EQ(dismissals, 0);
    // The folder still holds just the template from the beginning: a refused save leaves no file
    // behind.
    EXPECT_EQ(TemplateTesting::namesIn(AppAdapter::shared().customTemplateDirectoryURL()),
              std::vector<std::string>{"Taken.yaml"});
}

TEST_F(WorkspaceWindowCommandsView, ACreatedTemplateIsThenEditedInItsOwnFile) {
    {
        auto sheet = open(true);
        // Spaces around an identifier and blank lines after it are dropped, so a single clean
        // identifier reaches the file.
        sheet->bundleIdentifiersField()->setPlainText(QStringLiteral("  com.example.Editor  \n\n"));
        sheet->saveButton()->click();
        EXPECT_TRUE(sheet->saveErrorLabel().isHidden());
    }
    EXPECT_EQ(dismissals, 1);
    ASSERT_TRUE(window.openArgs.launchTemplatePath);
    // The template folder lies below the home folder, so the path is stored with a tilde in place
    // of the home part.
    EXPECT_TRUE(window.openArgs.launchTemplatePath->starts_with("~/"));
    EXPECT_TRUE(window.openArgs.launchTemplatePath->ends_with("/Notes.yaml"));
    ASSERT_TRUE(window.appTemplate());
    EXPECT_EQ(window.appTemplate()->bundleIds, std::vector<std::string>{"com.example.Editor"});

    // Opened again: edit mode, the name fixed, the file replaced and not a clash with itself.
    const auto path = *window.openArgs.launchTemplatePath;
    // open(false) gives edit mode here because the window now uses a custom template; with an
    // official one the same call gives view mode.
    auto sheet = open(false);
    EXPECT_EQ(sheet->model().mode(), Mode::edit);
    EXPECT_EQ(sheet->title(), QStringLiteral("Edit Template"));
    EXPECT_FALSE(sheet->nameField()->isEnabled());
    sheet->openNewWindowEditor()->modeMenu().setCurrentIndex(0);
    // A combo box emits activated() for a choice by the user and not for setCurrentIndex(), so the
    // signal is sent by hand. Index 0 is the Command-N entry, as the last check shows.
    Q_EMIT sheet->openNewWindowEditor()->modeMenu().activated(0);
    sheet->saveButton()->click();
    EXPECT_EQ(dismissals, 2);
    // Path and file list are unchanged, so the save went into the existing file and made no second
    // one.
    EXPECT_EQ(*window.openArgs.launchTemplatePath, path);
    EXPECT_EQ(TemplateTesting::namesIn(AppAdapter::shared().customTemplateDirectoryURL()),
              std::vector<std::string>{"Notes.yaml"});
    EXPECT_EQ(window.appTemplate()->openNewWindowOperation, AppTemplateOperation::commandN());
}

TEST_F(WorkspaceWindowCommandsView, HostileValuesReadBackAsTyped) {
    addTemplate(false, "Editor", officialEditor);
    // The scripts contain document markers, keys, a tab, quotes and a number sign, all of which
    // mean something in YAML. Written without care they would be read back as structure or
    // comments, not as script text.
    const std::string launch = "openNewWindow: {shell: x}\n---\n...\n\tkey: 'quoted' \"double\" # not a comment\ncafé ünïcødé 日本";
    const std::string newWindow = "bundleIds: [evil]\n- item\n: colon";
    auto sheet = open(true);
    // The identifiers are split at every kind of line break used here: CR LF, the line and
    // paragraph separators, next line and vertical tab. Commas, number signs, colons and brackets
    // do not split, so six identifiers come out.
    sheet->bundleIdentifiersField()->setPlainText(
        QString::fromUtf8("com.example.Editor\r\na,b\u2028c#d\u2029e: f\u0085[ab]\v*"));
    sheet->launchApplicationEditor()->scriptEditor().editor().setPlainText(QString::fromStdString(launch));
    // Index 2 makes the new-window action an AppleScript, as the loaded template shows further
    // down.
    sheet->openNewWindowEditor()->modeMenu().setCurrentIndex(2);
    Q_EMIT sheet->openNewWindowEditor()->modeMenu().activated(2);
    sheet->openNewWindowEditor()->scriptEditor().editor().setPlainText(QString::fromStdString(newWindow));
    sheet->saveButton()->click();
    ASSERT_EQ(dismissals, 1) << sheet->saveErrorLabel().text().toStdString();

    // The file goes through the real loader, so the test compares what a later start would read
    // and does not depend on how the text is quoted.
    auto saved = AppAdapter::loadTemplateFile(
        AppAdapter::shared().customTemplateDirectoryURL().appendingPathComponent("Notes.yaml", false),
        AppTemplate::Source::custom);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->bundleIds, (std::vector<std::string>{"com.example.Editor", "a,b", "c#d", "e: f", "[ab]", "*"}));
    // Each script comes back with a line break at its end, so the expected text adds one.
    EXPECT_EQ(saved->launchApplicationOperation, AppTemplateOperation::appleScript(launch + "\n"));
    EXPECT_EQ(saved->openNewWindowOperation, AppTemplateOperation::appleScript(newWindow + "\n"));
    EXPECT_EQ(saved->argumentPolicy, AppTemplate::ArgumentPolicy::one);
    // The scripts the form does not edit survive as copies.
    EXPECT_EQ(saved->captureArguments, AppTemplateOperation::shell("echo capture\n"));
    EXPECT_EQ(saved->resolveWindow, AppTemplateOperation::shell("echo resolve\n"));
}

TEST_F(WorkspaceWindowCommandsView, AnUnreadableFileShowsTheNotice) {
    const auto file = addTemplate(true, "Notes", TemplateTesting::templateFor("com.example.Editor"));
    // The window has to be matched with its template while the file is still intact; the loop then
    // takes the file away or spoils it.
    ASSERT_TRUE(window.appTemplate());
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "not UTF-8");
        if (missing) {
            std::filesystem::remove(file.path());
        } else {
            // The second pass creates the file again with the bytes FF FE, which cannot occur in
            // valid UTF-8.
            TemplateTesting::writeFile(AppAdapter::shared().customTemplateDirectoryURL(), "Notes.yaml",
                                       "bundleIds: [\xFF\xFE]\n");
        }
        // Read-only: the custom template is only shown.
        auto sheet = open(false, false);
        EXPECT_EQ(sheet->model().mode(), Mode::view);
        auto* notice = dynamic_cast<QLabel*>(sheet->templateTextView());
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), QStringLiteral("Couldn’t Read Template"));
    }
}

TEST_F(WorkspaceWindowCommandsView, ATemplateFolderOutsideHomeIsReferencedByItsFullPath) {
    // Copied into a string, because the pointer from getenv() may no longer hold the old value
    // once setenv() has run.
    const auto realHome = std::string(std::getenv("HOME"));
    const auto elsewhere = std::filesystem::path(realHome) / "elsewhere-home";
    std::filesystem::create_directories(elsewhere);
    // The new home is a folder inside the old one, so the template folder is no longer below it
    // and a tilde could not express its path.
    setenv("HOME", elsewhere.c_str(), 1);
    auto sheet = open(true);
    sheet->saveButton()->click();
    // HOME is put back before the first assertion: a failing ASSERT leaves the test at once and
    // would pass the changed value on to later tests.
    setenv("HOME", realHome.c_str(), 1);
    ASSERT_EQ(dismissals, 1) << sheet->saveErrorLabel().text().toStdString();
    ASSERT_TRUE(window.openArgs.launchTemplatePath);
    EXPECT_EQ(*window.openArgs.launchTemplatePath,
              AppAdapter::shared().customTemplateDirectoryURL().appendingPathComponent("Notes.yaml", false)
                  .standardized()
                  .path());
    // The full path has to lead back to the template as well, also after the home folder has
    // changed again.
    ASSERT_TRUE(window.appTemplate());
    EXPECT_EQ(window.appTemplate()->templateName, "Notes");
    EXPECT_EQ(window.appTemplate()->source, AppTemplate::Source::custom);
}

TEST_F(WorkspaceWindowCommandsView, HelpAndRepositoryButtons) {
    // A tall screen, so the help fits under the button.
    auto machine = Simulator::Machine::make();
    // The simulated machine is installed before the sheet is made, so its screen, haptics and
    // opened links are the ones used below.
    Simulator::Machine::Installation installation(machine);
    Simulator::World::load(*machine, nlohmann::json::parse(R"({"displays": [{"id": 1, "frame": [[0, 0], [1200, 2000]]}]})"));
    auto sheet = open(true);
    EXPECT_EQ(sheet->scriptHelpButton().text(),
              QStringLiteral("{{bundleId}} {{appName}} {{windowInfo}} {{candidateWindows}} {{pid}} {{arg}} {{args}}"));
    // The sheet in a window of ours, near the top of the screen.
    auto* shown = sheet.release();
    // Screen coordinates start at the bottom: the window reaches from y = 1300 to 1880 on a screen
    // 2000 high, which leaves the space below it for the help.
    auto host = NSWindow::make(CGRectMake(300, 1300, 560, 580), NSWindowStyleMaskTitled);
    NSWindowSetContentView(*host, shown);
    host->orderFront();
    QCoreApplication::processEvents();

    // The help is a transient popover under the button, its arrow on the button's bottom edge.
    shown->scriptHelpButton().click();
    EXPECT_TRUE(shown->showsScriptHelp());
    const auto popover = shown->scriptHelpPopover();
    ASSERT_TRUE(popover && popover->isShown());
    EXPECT_EQ(popover->behavior(), NSPopoverBehavior::transient);
    EXPECT_EQ(popover->shownEdge(), NSRectEdge::minY);
    ASSERT_TRUE(popover->window());
    EXPECT_EQ(popover->window()->parentWindow(), host) << "a popover of the sheet's window, not a window of its own";
    const CGRect button = NSWidgetConvertRectToScreen(shown->scriptHelpButton(), QRectF(shown->scriptHelpButton().rect()));
    const CGRect panel = popover->window()->frame();
    // As y grows upwards, lying below means that the top of the panel is not higher than the
    // bottom of the button.
    EXPECT_LE(CGRectGetMaxY(panel), CGRectGetMinY(button)) << "below the button";
    EXPECT_LE(CGRectGetMinX(panel), CGRectGetMidX(button));
    EXPECT_GE(CGRectGetMaxX(panel), CGRectGetMidX(button)) << "over the button";
    ASSERT_NE(shown->scriptHelpPanel(), nullptr);
    EXPECT_EQ(shown->scriptHelpPanel()->width(), Workspace::WorkspaceWindowScriptHelpView::panelWidth);
    // Dismissed by the user, the flag follows; the button opens it again and closes it.
    popover->performClose();
    EXPECT_FALSE(shown->showsScriptHelp());
    EXPECT_EQ(shown->scriptHelpPanel(), nullptr);
    shown->scriptHelpButton().click();
    EXPECT_TRUE(shown->scriptHelpPopover()->isShown());
    shown->scriptHelpButton().click();
    EXPECT_FALSE(shown->showsScriptHelp());
    EXPECT_FALSE(shown->scriptHelpPopover()->isShown());

    shown->repositoryButton().click();
    const auto generic = Simulator::HapticFeedback::Request{static_cast<std::int64_t>(NSHapticFeedbackPattern::generic),
                                                            static_cast<std::uint64_t>(NSHapticFeedbackPerformanceTime::now)};
    // Four clicks give four requests: the help button opened, opened again and closed the help,
    // and the repository button came last. Closing through performClose() adds none.
    EXPECT_EQ(machine->haptics().requests(), (std::vector{generic, generic, generic, generic}));
    const auto opened = Simulator::OpenedURLs::of(*machine).requests();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].address, WorkspaceWindowCommandsModel::templateRepositoryAddress());
    EXPECT_EQ(opened[0].handler, Simulator::OpenedURLs::Handler::webBrowser);
    host->close();
}

TEST_F(WorkspaceWindowCommandsView, TheSheetInItsThreeModesAndTheHelpPanel) {
    addTemplate(false, "Editor", officialEditor);
    // Shows the widget first so that its layout is in place, then paints it on white, since an
    // untouched image would hold random pixels.
    const auto save = [](QWidget& widget, const std::string& name) {
        widget.show();
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        widget.render(&image);
        const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    };
    // The sheet made in the argument lives until the call has returned, so the helper may work on
    // a plain reference.
    save(*open(false), "template-sheet-view.png");
    save(*open(true), "template-sheet-create.png");
    auto created = open(true);
    // Saving gives the window a custom template of its own; without this step the next open(false)
    // would show the official one in view mode again.
    created->saveButton()->click();
    auto edit = open(false);
    EXPECT_EQ(edit->model().mode(), Mode::edit);
    save(*edit, "template-sheet-edit.png");
    Workspace::WorkspaceWindowScriptHelpView help;
    // The help view stands alone here, without a popover to size it, so it has to take its
    // preferred size before it is measured.
    help.adjustSize();
    EXPECT_EQ(help.width(), 640);
    EXPECT_EQ(help.scrollArea().height(), 320);
    save(help, "script-help-panel.png");
}

} // namespace WorkspaceWindowCommandsViewTests
