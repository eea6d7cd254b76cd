/*
 * Tests the multi-line note field by itself and then the input that wraps it, using only Qt
 * events, with no panel, store or simulated Mac. Key presses are sent straight to the view, and
 * the tests read back its text, its callbacks and whether it accepted the key. Painting goes to an
 * off-screen image, because the view reports whether its latest paint drew the placeholder. The
 * wrapper is checked in both directions: edits reach the bound string, and updates reach the view.
 */
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace StashNoteTextViewTests {

using Workspace::StashMultilineNoteInput;

class StashNoteTextView : public ::testing::Test {
protected:
    // Widgets can't be created before the Qt application exists, so it is set up ahead of each
    // test body.
    StashNoteTextView() { TestSupport::qtApplication(); }

    // Sends one key press; answers whether the view took it.
    static bool press(QWidget& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event needs the text a real keyboard would give, since the view inserts the text and
        // not the key. `Qt::Key_A`, for instance, is the code of "A" and is lowered to "a".
        const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                             : key == Qt::Key_Escape                     ? QString(QChar(0x1b))
                                                                         : QString(QChar(key).toLower());
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        // Key events are created as accepted. Clearing the flag first means that a true result
        // comes from the view.
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    // Renders without showing a window; the picture is thrown away, as only the view's record of
    // what it drew is of interest.
    static void paint(QWidget& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
    }
};

TEST_F(StashNoteTextView, ReturnEnterAndEscapeNeverLeaveTheField) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool withHandlers;
        int submits;
        int cancels;
        const char* text;
    };
    // Shift alone decides between a line break and a submit: Return and keypad Enter break the
    // line with it, while Option and Command still submit.
    const Case cases[] = {
        {"Shift-Return breaks the line", Qt::Key_Return, Qt::ShiftModifier, true, 0, 0, "ab\n"},
        {"Return submits", Qt::Key_Return, Qt::NoModifier, true, 1, 0, "ab"},
        {"keypad Enter submits", Qt::Key_Enter, Qt::KeypadModifier, true, 1, 0, "ab"},
        {"Shift-keypad Enter breaks the line", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, true, 0, 0,
         "ab\n"},
        {"Option-Return submits", Qt::Key_Return, Qt::AltModifier, true, 1, 0, "ab"},
        {"Command-Return submits", Qt::Key_Return, Qt::ControlModifier, true, 1, 0, "ab"},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, true, 0, 1, "ab"},
        {"Return without a handler does nothing", Qt::Key_Return, Qt::NoModifier, false, 0, 0, "ab"},
        {"Escape without a handler does nothing", Qt::Key_Escape, Qt::NoModifier, false, 0, 0, "ab"},
    };
    for (const auto& test : cases) {
        // A new view for each case, so text and callbacks from one case can't reach the next.
        Workspace::StashNoteTextView view;
        view.resize(200, 44);
        int submits = 0, cancels = 0;
        // Left unset, the callbacks stay empty, which covers a view that nobody listens to.
        if (test.withHandlers) {
            view.onSubmit = [&] { ++submits; };
            view.onCancel = [&] { ++cancels; };
        }
        press(view, Qt::Key_A);
        press(view, Qt::Key_B);
        // The key must be accepted even without a handler. An ignored key would travel on to the
        // parent widget, where Return or Escape could set off something else.
        EXPECT_TRUE(press(view, test.key, test.modifiers)) << test.name;
        EXPECT_EQ(submits, test.submits) << test.name;
        EXPECT_EQ(cancels, test.cancels) << test.name;
        EXPECT_EQ(view.string(), test.text) << test.name;
    }
}

TEST_F(StashNoteTextView, ThePlaceholderSitsAtTheTextOriginAndGoesOnceThereIsText) {
    Workspace::StashNoteTextView view;
    view.resize(240, 44);
    view.setPlaceholderString("Note (optional)");
    paint(view);
    EXPECT_TRUE(view.drewPlaceholder());
    // Where the caret of the empty text stands is where the placeholder starts.
    const QRect caret = view.cursorRect();
    EXPECT_EQ(view.placeholderRect().topLeft(), QPointF(2, 2));
    EXPECT_NEAR(view.placeholderRect().left(), caret.left(), 1);
    EXPECT_NEAR(view.placeholderRect().top(), caret.top(), 1);
    // The 2 points of inset apply on both sides, so a viewport 240 wide would leave 236 for the
    // placeholder.
    EXPECT_EQ(view.placeholderRect().width(), view.viewport()->width() - 4);

    press(view, Qt::Key_A);
    // `drewPlaceholder` describes the last paint, so the view has to be painted again after the
    // key before it is asked.
    paint(view);
    EXPECT_FALSE(view.drewPlaceholder());

    Workspace::StashNoteTextView plain;
    plain.resize(240, 44);
    paint(plain);
    EXPECT_FALSE(plain.drewPlaceholder());
}

TEST_F(StashNoteTextView, PastedRichTextArrivesAsPlainText) {
    Workspace::StashNoteTextView view;
    auto* data = new QMimeData();
    data->setHtml(QStringLiteral("<b>bold</b> <i>move</i>"));
    data->setText(QStringLiteral("bold move"));
    // The clipboard takes ownership of `data`, so the test must not delete it.
    QApplication::clipboard()->setMimeData(data);
    view.paste();
    EXPECT_EQ(view.string(), "bold move");
    // The plain string would read the same if the formatting had come along, so the document's
    // HTML is searched for a bold weight as well.
    EXPECT_FALSE(view.document()->toHtml().contains(QStringLiteral("font-weight:700")));
}

TEST_F(StashNoteTextView, TheWrappersBindingFollowsEditsAndAnEqualUpdateKeepsCaretAndSelection) {
    // Shared by the bindings and the test, so writes from either side are seen by the other.
    auto note = std::make_shared<std::string>("first line");
    int firstSubmits = 0, secondSubmits = 0;
    StashMultilineNoteInput input({SwiftUI::Binding<std::string>::stored(note), "Note (optional)",
                                   [&] { ++firstSubmits; }, nullptr});
    input.resize(240, 44);
    auto* view = input.textView();
    EXPECT_EQ(view->string(), "first line");
    EXPECT_EQ(view->placeholderString(), "Note (optional)");

    // Typing writes through the binding.
    view->moveCursor(QTextCursor::End);
    press(*view, Qt::Key_X);
    EXPECT_EQ(*note, "first linex");

    // An update with the same value leaves the caret and the selection alone.
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(2);
    // Selects positions 2 to 5, the "rst" of "first linex", with the caret at the far end.
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    // Setting the same text again would throw the caret to the start and lose the selection, so
    // the update must skip the text when it is equal and still take the new placeholder and
    // callbacks.
    input.updateInput({SwiftUI::Binding<std::string>::stored(note), "Other", [&] { ++secondSubmits; }, nullptr});
    EXPECT_EQ(view->textCursor().anchor(), 2);
    EXPECT_EQ(view->textCursor().position(), 5);
    EXPECT_EQ(view->placeholderString(), "Other");

    // The latest callbacks run.
    press(*view, Qt::Key_Return);
    // The first callback was given when the input was created and must no longer be called after
    // the update.
    EXPECT_EQ(firstSubmits, 0);
    EXPECT_EQ(secondSubmits, 1);

    // A new value replaces the text.
    *note = "replaced";
    // The string now differs from what the view shows, so this time the update has to replace the
    // text.
    input.updateInput({SwiftUI::Binding<std::string>::stored(note), "Other", nullptr, nullptr});
    EXPECT_EQ(view->string(), "replaced");
}

} // namespace StashNoteTextViewTests
