/*
 * Checks the argument editor widget through real key events and button clicks. Bound supplies a
 * binding whose value and write count stay visible to the test; the editor reads its rows from it
 * and writes the complete argument value back on an edit. The tests therefore watch two sides:
 * which fields are on screen, and what has been stored and how often.
 */
#include "Workspace/PreviewViews/WorkspaceWindowArgumentsEditor.hpp"

#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace WorkspaceWindowArgumentsEditorTests {

using Workspace::AppOpenNewWindowArgs;

// Key by key, as a user types at the end of the field.
void typeInto(QLineEdit& field, const std::string& text) {
    field.setFocus();
    // Moves the cursor to the end without selecting, so that the typed text is added and does not
    // replace what is there.
    field.end(false);
    for (const QChar character : QString::fromStdString(text)) {
        // A line edit inserts the text carried by the event, so the key code can stay 0 for any
        // character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&field, &press);
    }
}

// Deletes one character from the end; with nothing selected, a longer text needs one call per
// character.
void backspace(QLineEdit& field) {
    field.end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &press);
}

// The bound value and how often it was written.
struct Bound {
    // Value and counter are shared pointers because the binding's closures hold copies of them.
    // The test and the editor thus see the same value, even after the editor has copied the
    // binding.
    std::shared_ptr<AppOpenNewWindowArgs> value = std::make_shared<AppOpenNewWindowArgs>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);

    SwiftUI::Binding<AppOpenNewWindowArgs> binding() {
        return {[value = value] { return *value; },
                [value = value, writes = writes](AppOpenNewWindowArgs next) {
                    *value = std::move(next);
                    // Counts every write, including one that stores an equal value, which
                    // comparing the arguments could not reveal.
                    ++*writes;
                }};
    }
};

class WorkspaceWindowArgumentsEditor : public ::testing::Test {
protected:
    // A QApplication must be there before the editor creates its first widget.
    WorkspaceWindowArgumentsEditor() { TestSupport::qtApplication(); }
};

TEST_F(WorkspaceWindowArgumentsEditor, EditingTwoStoredArgumentsStoresBothInOrder) {
    Bound bound;
    bound.value->enableArg = true;
    bound.value->args = {"https://a.example", "b"};
    bound.value->launchTemplatePath = "~/t.yaml";
    Workspace::WorkspaceWindowArgumentsEditor editor(bound.binding(), true);
    ASSERT_EQ(editor.fields().size(), 2u);
    // Opening the editor must not write, or merely looking at a window would already change it.
    EXPECT_EQ(*bound.writes, 0);
    // The key lands behind the stored "b", which makes "bc", and the untouched first argument must
    // be written along with it.
    typeInto(*editor.fields()[1], "c");
    EXPECT_EQ(bound.value->args, (std::vector<std::string>{"https://a.example", "bc"}));
    EXPECT_FALSE(bound.value->arg);
    EXPECT_TRUE(bound.value->enableArg);
    EXPECT_EQ(bound.value->launchTemplatePath, "~/t.yaml");
}

TEST_F(WorkspaceWindowArgumentsEditor, AnEmptyEditableListStartsWithOneFieldAndStoresNothingUntilTyped) {
    Bound bound;
    Workspace::WorkspaceWindowArgumentsEditor editor(bound.binding(), true);
    ASSERT_EQ(editor.fields().size(), 1u);
    EXPECT_EQ(editor.fields()[0]->placeholderText(), QStringLiteral("{{args}}"));
    // The blank field is there for typing, and showing it is not an edit.
    EXPECT_EQ(*bound.writes, 0);
    typeInto(*editor.fields()[0], "x");
    EXPECT_EQ(bound.value->args, std::vector<std::string>{"x"});
    // Spaces are stored as typed; emptying the field stores nothing again.
    backspace(*editor.fields()[0]);
    // The field is empty again, so its row is left out of the stored list and no empty string
    // stays behind.
    EXPECT_TRUE(bound.value->args.empty());
    typeInto(*editor.fields()[0], "  ");
    EXPECT_EQ(bound.value->args, std::vector<std::string>{"  "});
}

TEST_F(WorkspaceWindowArgumentsEditor, AnOlderSingleArgumentMovesIntoTheListOnTheFirstEdit) {
    Bound bound;
    bound.value->arg = "doc.txt";
    Workspace::WorkspaceWindowArgumentsEditor editor(bound.binding(), true);
    ASSERT_EQ(editor.fields().size(), 1u);
    EXPECT_EQ(editor.fields()[0]->text(), QStringLiteral("doc.txt"));
    typeInto(*editor.fields()[0], "x");
    EXPECT_EQ(bound.value->args, std::vector<std::string>{"doc.txtx"});
    // The edit carries the value over as "doc.txt" plus "x" and empties the older field in the
    // same write.
    EXPECT_FALSE(bound.value->arg);
}

TEST_F(WorkspaceWindowArgumentsEditor, AddingAndRemovingRows) {
    Bound bound;
    // Two equal values show that rows are not told apart by their text: removing the first later
    // must leave the second.
    bound.value->args = {"a", "a"};
    Workspace::WorkspaceWindowArgumentsEditor editor(bound.binding(), true);
    ASSERT_NE(editor.addButton(), nullptr);
    editor.addButton()->click();
    // The new empty row stays on screen but is not stored; repeated values are all stored.
    EXPECT_EQ(editor.fields().size(), 3u);
    EXPECT_EQ(bound.value->args, (std::vector<std::string>{"a", "a"}));
    // Adding a row writes once even though the stored list comes out the same.
    EXPECT_EQ(*bound.writes, 1);
    typeInto(*editor.fields()[2], "b");
    EXPECT_EQ(bound.value->args, (std::vector<std::string>{"a", "a", "b"}));

    editor.removeButtons()[0]->click();
    EXPECT_EQ(bound.value->args, (std::vector<std::string>{"a", "b"}));
    while (!editor.removeButtons().empty()) {
        // The buttons are asked for anew on each turn, since every removal changes the list and
        // the first one then belongs to another row.
        editor.removeButtons()[0]->click();
    }
    EXPECT_TRUE(editor.fields().empty());
    EXPECT_TRUE(bound.value->args.empty());
    EXPECT_FALSE(bound.value->arg);
}

TEST_F(WorkspaceWindowArgumentsEditor, ReadOnly) {
    Bound empty;
    Workspace::WorkspaceWindowArgumentsEditor none(empty.binding(), false);
    EXPECT_TRUE(none.fields().empty());
    // In a read-only editor there is no add button at all, so callers have to expect a null
    // pointer here.
    EXPECT_EQ(none.addButton(), nullptr);

    Bound stored;
    stored.value->args = {"a"};
    Workspace::WorkspaceWindowArgumentsEditor shown(stored.binding(), false);
    ASSERT_EQ(shown.fields().size(), 1u);
    EXPECT_FALSE(shown.fields()[0]->isEnabled());
    EXPECT_TRUE(shown.removeButtons().empty());
    // A disabled widget ignores key events, so the keys sent straight to the field change nothing
    // and the write count stays at 0.
    typeInto(*shown.fields()[0], "x");
    EXPECT_EQ(*stored.writes, 0);
}

} // namespace WorkspaceWindowArgumentsEditorTests
