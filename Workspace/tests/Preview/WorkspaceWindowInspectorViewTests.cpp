/*
 * Drives the window inspector widget without a user: each test fills the fixture's window and
 * template folders, opens an inspector on them and reads its labels, menu and buttons back.
 * Choices travel from a menu action or field signal through the binding into `window.openArgs`,
 * while the footer button and Escape come back as callbacks that the fixture records. Window state
 * set directly by a test has to be in place before the inspector is opened, or be followed by
 * `refresh()`. The last test renders the widget to an image and checks where pixels were drawn.
 */
#include "Workspace/PreviewViews/WorkspaceWindowArgumentsEditor.hpp"
#include "Workspace/PreviewViews/WorkspaceWindowInspectorView.hpp"
#include "Workspace/tests/Preview/TemplateCatalogTesting.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/OpenedURLs.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace WorkspaceWindowInspectorViewTests {

using namespace TemplateCatalogTesting;
using Selection = Workspace::WorkspaceWindowInspectorView::TemplateSelection;

// The fixture bears the same name as the class under test, which is why the latter is written with
// its `Workspace::` qualifier throughout. Both callbacks capture the fixture, so an inspector must
// not outlive its test; the tests hold it in a local or a temporary.
class WorkspaceWindowInspectorView : public TemplateCatalogTest {
protected:
    std::unique_ptr<Workspace::WorkspaceWindowInspectorView> open(bool editable = true) {
        return std::make_unique<Workspace::WorkspaceWindowInspectorView>(
            windowBinding(), editable, [this] { ++closes; },
            [this](bool creates) { commandRequests.push_back(creates); });
    }
    // The menu's template rows: title and whether it shows as chosen.
    static std::vector<std::pair<std::string, bool>> rows(const Workspace::WorkspaceWindowInspectorView& inspector) {
        // Only checkable actions count as template rows, so other entries in the menu don't
        // disturb a comparison with the full expected list.
        std::vector<std::pair<std::string, bool>> found;
        for (auto* action : inspector.templateMenu().actions()) {
            if (action->isCheckable()) {
                found.emplace_back(action->text().toStdString(), action->isChecked());
            }
        }
        return found;
    }
    // Matches the whole title, suffix included: "Mine" does not find "Mine (App Match)". Gives the
    // first match among all the menu's actions, or null if there is none.
    static QAction* rowTitled(const Workspace::WorkspaceWindowInspectorView& inspector, const std::string& title) {
        for (auto* action : inspector.templateMenu().actions()) {
            if (action->text().toStdString() == title) {
                return action;
            }
        }
        return nullptr;
    }
    // Gives the form in which a chosen template is stored, by cutting the home directory's length
    // off the front: with home "/Users/me", "/Users/me/T/a.yaml" becomes "~/T/a.yaml". Both paths
    // are standardized first so that the lengths agree. The file must lie under the home
    // directory, as the prefix itself is not compared.
    static std::string homePath(const Foundation::URL& file) {
        return "~" + file.standardized().path().substr(
                         Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().standardized().path().size());
    }

    int closes = 0;
    // One entry per click on the template button, in order and kept for the whole test: true asks
    // for a new template, false for the existing one.
    std::vector<bool> commandRequests;
};

TEST_F(WorkspaceWindowInspectorView, StatusLineAndName) {
    struct Case {
        bool fullScreen;
        bool minimized;
        bool hidden;
        const char* status;
    };
    // The first row shows that full screen wins over minimized, while minimized and hidden are
    // joined. A null status means that the line is hidden and its text empty.
    const Case cases[] = {{true, true, false, "Full Screen"},
                          {false, true, true, "Minimized · Hidden"},
                          {false, true, false, "Minimized"},
                          {false, false, true, "Hidden"},
                          {false, false, false, nullptr}};
    for (const auto& c : cases) {
        window.isFullScreen = c.fullScreen;
        window.isMinimized = c.minimized;
        window.appHidden = c.hidden;
        auto inspector = open();
        // `isHidden()` reads the label's own flag, so it works though the inspector is never shown
        // here; `isVisible()` would be false in every case.
        EXPECT_EQ(inspector->statusLabel().isHidden(), c.status == nullptr);
        EXPECT_EQ(inspector->statusLabel().text().toStdString(), c.status ? c.status : "");
    }
    // With no localized name, the head falls back to the bundle identifier.
    window.appInfo.localizedName.clear();
    EXPECT_EQ(open()->nameLabel().text(), QStringLiteral("com.example.Editor"));
}

TEST_F(WorkspaceWindowInspectorView, RowSuffixesAndTheSelectionReadAndWritten) {
    const auto official = addTemplate(false, "Editor", officialEditor);
    addTemplate(true, "Mine", TemplateTesting::templateFor("com.example.Editor"));
    const auto other = addTemplate(true, "Other", TemplateTesting::templateFor("com.other.App"));
    auto inspector = open();
    // Two templates fit this application, and the custom one wins over the official one. The
    // button shows the bare name; the suffixes appear only in the menu.
    EXPECT_EQ(inspector->templateMenuButton().text(), QStringLiteral("Mine"));
    using Row = std::pair<std::string, bool>;
    // A template for another application is still offered, but without a suffix.
    EXPECT_EQ(rows(*inspector), (std::vector<Row>{{"Editor (Recommended)", false}, {"Mine (App Match)", true},
                                                 {"Other", false}}));
    EXPECT_EQ(inspector->templateButton()->text(), QStringLiteral("Edit Template…"));

    struct Step {
        std::string chosen;
        std::optional<std::string> stored;
        std::string label;
    };
    const Step steps[] = {
        {"Editor (Recommended)", homePath(official), "Editor"},
        {"Other", homePath(other), "Other"},
        // The row chosen by default: the window follows its matching template again.
        {"Mine (App Match)", std::nullopt, "Mine"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.chosen);
        // `trigger()` acts as a click on the menu row, so the choice takes the same path as a
        // user's. The row is looked up afresh for the check below, which therefore holds even if
        // the choice rebuilds the menu.
        rowTitled(*inspector, step.chosen)->trigger();
        EXPECT_EQ(window.openArgs.launchTemplatePath, step.stored);
        EXPECT_EQ(inspector->templateMenuButton().text().toStdString(), step.label);
        EXPECT_TRUE(rowTitled(*inspector, step.chosen)->isChecked());
    }

    // An absolute path that resolves drives the label, but no row shows as chosen.
    window.openArgs.launchTemplatePath = official.standardized().path();
    // The window was changed behind the inspector's back, so it has to be told to read it again.
    // The first step chose this same file as a "~" path and its row was checked then; only the
    // spelling differs now.
    inspector->refresh();
    EXPECT_EQ(inspector->templateMenuButton().text(), QStringLiteral("Editor"));
    EXPECT_EQ(inspector->templateSelection(), Selection{official.standardized().path()});
    for (const auto& [title, checked] : rows(*inspector)) {
        EXPECT_FALSE(checked) << title;
    }
    // A stale path: no choice, the matching template again.
    window.openArgs.launchTemplatePath = "~/gone.yaml";
    inspector->refresh();
    EXPECT_EQ(inspector->templateSelection(), std::nullopt);
    EXPECT_EQ(inspector->templateMenuButton().text(), QStringLiteral("Mine"));
}

TEST_F(WorkspaceWindowInspectorView, ReadOnly) {
    // `args: many` brings up the list editor instead of the single field, provided that
    // `enableArg` is on as well.
    addTemplate(true, "Mine",
                "bundleIds: [com.example.Editor]\nargs: many\nlaunchApplication:\n  shell: open\nopenNewWindow: commandN\n");
    window.openArgs.enableArg = true;
    window.openArgs.args = {"a"};
    auto inspector = open(false);
    EXPECT_FALSE(inspector->templateMenuButton().isEnabled());
    EXPECT_FALSE(inspector->argumentCheckbox().isEnabled());
    ASSERT_NE(inspector->argumentsEditor(), nullptr);
    EXPECT_FALSE(inspector->argumentsEditor()->fields()[0]->isEnabled());
    // The setters are called directly because disabled controls would not pass a click on. They
    // must refuse by themselves: the write count stays at 0.
    inspector->setTemplateSelection(Selection{"~/elsewhere.yaml"});
    inspector->setSingleArgument("b");
    EXPECT_EQ(windowWrites, 0);
    EXPECT_EQ(inspector->templateButton()->text(), QStringLiteral("View Template…"));
    // The footer button stays live in a read-only inspector, but it asks to view the template,
    // hence false.
    inspector->templateButton()->click();
    EXPECT_EQ(commandRequests, std::vector<bool>{false});

    // Without a template a read-only inspector has no footer.
    clearTemplateFolders();
    auto bare = open(false);
    // The footer is the button's parent widget, and it is hidden as a whole.
    EXPECT_TRUE(bare->templateButton()->parentWidget()->isHidden());
    EXPECT_EQ(bare->templateMenuButton().text(), QStringLiteral("No Matching Template"));
    // Editable, the same window is offered a new template.
    auto editable = open(true);
    EXPECT_EQ(editable->templateButton()->text(), QStringLiteral("Create Custom Template…"));
    editable->templateButton()->click();
    // The leading false is left over from the "View Template…" click above, since the fixture's
    // list is not cleared between inspectors.
    EXPECT_EQ(commandRequests, (std::vector<bool>{false, true}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the widget, so the test needs neither a shown window nor keyboard focus.
    QCoreApplication::sendEvent(editable.get(), &escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(WorkspaceWindowInspectorView, ArgumentFieldsFollowThePolicy) {
    // One argument: a single field.
    addTemplate(true, "Mine", TemplateTesting::editorTemplate);
    window.openArgs.arg = "older";
    auto inspector = open();
    // The argument is still switched off, so there is no field at all, even though `arg` already
    // holds a value.
    EXPECT_EQ(inspector->singleArgumentField(), nullptr);
    inspector->argumentCheckbox().click();
    EXPECT_TRUE(window.openArgs.enableArg);
    ASSERT_NE(inspector->singleArgumentField(), nullptr);
    EXPECT_EQ(inspector->singleArgumentField()->text(), QStringLiteral("older"));
    inspector->singleArgumentField()->setText(QString());
    // `setText` does not emit `textEdited`, so the signal is raised by hand. The field itself is
    // empty at this moment, which shows that the stored "x" comes from the signal's argument.
    Q_EMIT inspector->singleArgumentField()->textEdited(QStringLiteral("x"));
    EXPECT_EQ(window.openArgs.args, std::vector<std::string>{"x"});
    // The first edit moves the window from the single `arg` to the `args` list: "older" is dropped
    // rather than kept beside "x".
    EXPECT_FALSE(window.openArgs.arg);
    // An emptied field means no arguments, not one empty argument.
    Q_EMIT inspector->singleArgumentField()->textEdited(QString());
    EXPECT_TRUE(window.openArgs.args.empty());

    // No template: the list editor.
    clearTemplateFolders();
    auto listed = open();
    EXPECT_EQ(listed->singleArgumentField(), nullptr);
    // `enableArg` is still on from the click above, so the choice between field and list depends
    // here on the template alone.
    ASSERT_NE(listed->argumentsEditor(), nullptr);
}

TEST_F(WorkspaceWindowInspectorView, AFileAddedWhileInactiveAppearsOnActivation) {
    auto inspector = open();
    EXPECT_TRUE(inspector->templates().empty());
    // Written behind the catalog's back, as the file browser would.
    TemplateTesting::writeFile(AppAdapter::shared().customTemplateDirectoryURL(), "Added.yaml",
                               TemplateTesting::templateFor("com.other.App"));
    // A new catalog revision alone does not turn up the file on disk; the list stays empty until
    // the application becomes active.
    inspector->setTemplateCatalogRevision(1);
    EXPECT_TRUE(inspector->templates().empty());
    Foundation::Notification activation;
    activation.name = NSApplicationDidBecomeActiveNotification;
    activation.object = &NSApplication::shared();
    // The result is checked straight after posting, so the inspector has to reread the folder
    // within this call.
    Foundation::NotificationCenter::defaultCenter().post(activation);
    ASSERT_EQ(inspector->templates().size(), 1u);
    EXPECT_EQ(inspector->templates()[0].templateName, "Added");
    EXPECT_NE(rowTitled(*inspector, "Added"), nullptr);
}

TEST_F(WorkspaceWindowInspectorView, OpeningTheCustomFolder) {
    auto machine = Simulator::Machine::current();
    auto& opened = Simulator::OpenedURLs::of(*machine);
    // Drops requests recorded earlier, so that the counts below cover this test alone.
    opened.clear();
    const auto folder = AppAdapter::shared().customTemplateDirectoryURL();
    std::filesystem::remove_all(folder.path());
    auto inspector = open();
    inspector->openCustomTemplatesFolder();
    // The folder was removed before, so opening it has to create it first and then hand it to the
    // file browser.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
    ASSERT_EQ(opened.requests().size(), 1u);
    EXPECT_EQ(opened.requests()[0].handler, Simulator::OpenedURLs::Handler::fileBrowser);
    EXPECT_FALSE(inspector->directoryError());

    // A file in the folder's place: the alert, and "OK" clears it.
    std::filesystem::remove_all(folder.path());
    TemplateTesting::writeFile(folder.deletingLastPathComponent(), folder.lastPathComponent(), "not a folder");
    inspector->openCustomTemplatesFolder();
    ASSERT_TRUE(inspector->directoryError());
    ASSERT_NE(inspector->directoryAlert(), nullptr);
    EXPECT_EQ(inspector->directoryAlert()->text(), QStringLiteral("Couldn’t Open Templates Folder"));
    EXPECT_EQ(inspector->directoryAlert()->informativeText().toStdString(), *inspector->directoryError());
    // Still the one request from the first call: a failure raises the alert and opens nothing.
    EXPECT_EQ(opened.requests().size(), 1u);
    inspector->directoryAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(inspector->directoryError());
    // Takes the plain file away again, leaving the path free for a folder.
    std::filesystem::remove(folder.path());
}

// The inspector drawn: the application icon at the head's leading edge, the name and the "Minimized" status
// line beside it, the template menu under the head and the template button at the foot.
TEST_F(WorkspaceWindowInspectorView, Picture) {
    addTemplate(false, "Editor", officialEditor);
    window.isMinimized = true;
    window.openArgs.enableArg = true;
    window.openArgs.arg = "https://example.org";
    window.appInfo.bundleURL = Foundation::URL::fileURLWithPath("/Applications/Editor.app");
    auto inspector = open();
    // The size must be set before the image is made, as the image copies it. One image pixel then
    // stands for one widget point, so widget rectangles can index the pixels directly.
    inspector->resize(280, 360);
    inspector->show();
    QImage image(inspector->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    inspector->render(&image);
    const auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "window-inspector.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    // An official template can only be viewed, even in an editable inspector; the custom one in
    // the earlier test gave "Edit Template…".
    EXPECT_EQ(inspector->templateButton()->text(), QStringLiteral("View Template…"));
    EXPECT_EQ(inspector->statusLabel().text(), QStringLiteral("Minimized"));

    // Pixels unlike the white backdrop within a widget's rectangle.
    const auto drawnIn = [&](const QRect& area) {
        int count = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.red() < 200 || pixel.green() < 200 || pixel.blue() < 200) {
                    ++count;
                }
            }
        }
        return count;
    };
    const auto inInspector = [&](QWidget& widget) { return QRect(widget.mapTo(inspector.get(), QPoint(0, 0)), widget.size()); };
    const QRect name = inInspector(inspector->nameLabel());
    const QRect status = inInspector(inspector->statusLabel());
    // The 28-point icon, 12 points in, level with the name and status lines.
    EXPECT_GT(drawnIn(QRect(12, name.top() - 4, 28, status.bottom() - name.top() + 8)), 100) << "the application icon";
    // Left margin 12, icon 28 and gap 8 put the name at 48; 2 points of slack are allowed.
    EXPECT_LT(name.left(), 12 + 28 + 8 + 2);
    EXPECT_GT(drawnIn(name), 20) << "the application's name";
    EXPECT_GT(drawnIn(status), 10) << "the status line";
    // The status line is in the secondary style: lighter than the name's darkest pixels.
    int darkestStatus = 255;
    for (int y = status.top(); y <= status.bottom(); ++y) {
        for (int x = status.left(); x <= status.right(); ++x) {
            darkestStatus = std::min(darkestStatus, qGray(image.pixel(x, y)));
        }
    }
    EXPECT_GT(darkestStatus, 40);
    EXPECT_GT(drawnIn(inInspector(inspector->templateMenuButton())), 30) << "the template menu";
    EXPECT_GT(drawnIn(inInspector(*inspector->templateButton())), 30) << "the template button";
}

} // namespace WorkspaceWindowInspectorViewTests
