/*
 * Runs a text field host in a real window and checks editing, focus, sizing and drawing through
 * typed keys, clicks and binding changes. Text and focus live in shared values: the field writes
 * them through its bindings, the tests read them directly. A change made by a test reaches the
 * field only when a new value() is passed to the host's update(). Each test first awaits
 * makeWindow(), which sets the window, host and second field, and awaits settle() before checking
 * effects that arrive a turn later.
 */
#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/ShortcutFriendlyTextField.hpp"

#include <QVBoxLayout>

#include <filesystem>

namespace ShortcutFriendlyTextFieldTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Utils::ShortcutFriendlyTextFieldHost;
using Utils::ShortcutFriendlyTextFieldRepresentable;

// A key window with a bound text field above a plain field that can take the keys instead.
class ShortcutFriendlyTextField : public ViewTest {
protected:
    ShortcutFriendlyTextField() : text(std::make_shared<std::string>("hello")), focus(std::make_shared<bool>(false)) {}

    // Each call builds a new representable over the same shared text and focus. The submit and
    // cancel flags are read here, so changing one has no effect until the next value() reaches the
    // host. The closures capture the fixture itself, which must therefore outlive the hosts.
    // Spelling out std::function lets the lambda and nullptr share one type in the conditional.
    ShortcutFriendlyTextFieldRepresentable value(bool fills = false) {
        return ShortcutFriendlyTextFieldRepresentable(SwiftUI::Binding<std::string>::stored(text),
                                                      SwiftUI::Binding<bool>::stored(focus), fills,
                                                      [this](Utils::ShortcutFriendlyTextField& field) {
                                                          ++configures;
                                                          field.setPlaceholderString(QStringLiteral("Name"));
                                                      })
            .withSubmitAction(submit ? std::function<void()>([this] { ++submits; }) : nullptr)
            .withCancelAction(cancel ? std::function<void()>([this] { ++cancels; }) : nullptr);
    }
    // Can be called again within one test: it replaces window, host and other, so pointers taken
    // from an earlier call no longer refer to the current field.
    Task<void> makeWindow() {
        NSApplication::shared().activate();
        window = NSWindow::make(CGRectMake(200, 200, 300, 120), NSWindowStyleMaskTitled);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        host = new ShortcutFriendlyTextFieldHost(value());
        host->setMinimumWidth(200);
        other = new NSTextField();
        // Adding the widgets to the layout gives them root as their Qt parent, so the fixture
        // keeps plain pointers and never deletes them.
        column->addWidget(host);
        column->addWidget(other);
        NSWindowSetContentView(*window, root);
        window->makeKeyAndOrderFront();
        co_await settle();
    }
    // Null unless the field is being edited, which is how the tests tell whether it holds the
    // keys.
    NSTextView* editor() const { return host->field()->currentEditor(); }
    Task<void> focusField() {
        *focus = true;
        // The flag must be set before this call, and the wait must follow it, because the field
        // takes the keys only on a later turn.
        host->update(value());
        co_await settle();
    }
    // Takes a spot 10 across and 8 down inside the host. If the host sits at (9, 9) in the
    // window's content, mapTo gives (19, 17) and pointIn receives (19, 45).
    CGPoint fieldPoint() const {
        auto origin = host->mapTo(host->window(), QPoint(10, 8));
        return pointIn(*window, origin.x(), origin.y() + 28); // below the title bar
    }

    std::shared_ptr<std::string> text;
    std::shared_ptr<bool> focus;
    bool submit = true;
    bool cancel = true;
    int submits = 0, cancels = 0, configures = 0;
    std::shared_ptr<NSWindow> window;
    ShortcutFriendlyTextFieldHost* host = nullptr;
    NSTextField* other = nullptr;
};

TEST_F(ShortcutFriendlyTextField, TheEditingShortcutsWorkWithAnyOtherModifiersHeld) {
    run([&]() -> Task<void> {
        co_await makeWindow();
        co_await focusField();
        CO_ASSERT_TRUE(editor());
        NSPasteboard::generalPasteboard().clearContents();
        // The key code and flags are the input; text, selection and pasteboard are what must hold
        // after the key. A selection is a start and a length, so {0, 5} covers "hello" and {5, 0}
        // is a caret behind it.
        struct Step {
            const char* name;
            std::uint16_t keyCode;
            std::uint64_t flags;
            std::string text;
            std::pair<int, int> selection;
            std::string pasteboard;
        };
        constexpr auto command = NSEventModifierFlagCommand;
        // The steps form a chain, each starting from the state the one before left, so they can't
        // be reordered or removed singly. The second paste goes in at caret 5 and gives
        // "hellohello" with the caret at 10; undo takes back that paste alone and redo restores
        // it.
        const std::vector<Step> steps{
            {"Command-Option-A selects all", 0, command | NSEventModifierFlagOption, "hello", {0, 5}, ""},
            {"Command-Shift-C copies", 8, command | NSEventModifierFlagShift, "hello", {0, 5}, "hello"},
            {"Command-X cuts", 7, command, "", {0, 0}, "hello"},
            {"Command-V pastes", 9, command, "hello", {5, 0}, "hello"},
            {"Command-Control-V pastes again", 9, command | NSEventModifierFlagControl, "hellohello", {10, 0}, "hello"},
            {"Command-Z undoes", 6, command, "hello", {5, 0}, "hello"},
            {"Command-Shift-Z redoes", 6, command | NSEventModifierFlagShift, "hellohello", {10, 0}, "hello"},
            {"Command-A", 0, command, "hellohello", {0, 10}, "hello"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            co_await type(step.keyCode, step.flags);
            EXPECT_EQ(editor()->string().toStdString(), step.text);
            EXPECT_EQ(editor()->selectedRange(), step.selection);
            EXPECT_EQ(NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString).value_or(""), step.pasteboard);
            // Cut, paste, undo and redo must all reach the binding too, not just the editor.
            EXPECT_EQ(*text, step.text);
        }
        // Another Command key is not the field's.
        Utils::ShortcutFriendlyTextField& field = *host->field();
        NSEvent::Fields fields;
        fields.type = NSEventTypeKeyDown;
        fields.modifierFlags = command;
        fields.charactersIgnoringModifiers = "b";
        // Called directly because the result matters: false leaves the key to others.
        EXPECT_FALSE(field.performKeyEquivalent(NSEvent(fields)));
        fields.charactersIgnoringModifiers = "a";
        fields.modifierFlags = NSEventModifierFlagControl;
        // The letter is one the field handles, but Control without Command isn't enough.
        EXPECT_FALSE(field.performKeyEquivalent(NSEvent(fields)));
    });
}

TEST_F(ShortcutFriendlyTextField, ReturnAndEscapeEndEditingAndAreConsumedWithOrWithoutActions) {
    for (bool withActions : {true, false}) {
        SCOPED_TRACE(withActions);
        run([&]() -> Task<void> {
            // Must come before makeWindow(), where value() turns the flags into actions.
            submit = cancel = withActions;
            // Both passes share one fixture, so the counts start again to stay per pass.
            submits = cancels = 0;
            co_await makeWindow();
            for (std::uint16_t key : {std::uint16_t{36}, std::uint16_t{53}}) {
                // The previous key ended editing, so each key needs the focus given anew.
                co_await focusField();
                CO_ASSERT_TRUE(editor());
                EXPECT_TRUE(*focus);
                co_await type(key);
                EXPECT_EQ(editor(), nullptr);
                EXPECT_FALSE(*focus);
            }
            EXPECT_EQ(submits, withActions ? 1 : 0);
            EXPECT_EQ(cancels, withActions ? 1 : 0);
            EXPECT_EQ(*text, "hello");
        });
    }
}

TEST_F(ShortcutFriendlyTextField, TextBeingComposedIsKeptAndTheCaretGoesAfterTheLastCharacter) {
    run([&]() -> Task<void> {
        co_await makeWindow();
        co_await focusField();
        CO_ASSERT_TRUE(editor());
        // An outside change lands whole, with the caret after a character of two UTF-16 units.
        *text = "a\xF0\x9F\x98\x80";
        host->update(value());
        EXPECT_EQ(host->field()->stringValue().toStdString(), *text);
        // One unit for "a" and two for the emoji make 3, although the string has two characters
        // and five UTF-8 bytes.
        EXPECT_EQ(editor()->selectedRange(), std::make_pair(3, 0));

        // While an input method composes, an outside change leaves the text but moves the caret to the end.
        editor()->setSelectedRange(0, 0);
        // The caret was set to 0 first, so the 3 expected below can't be left over from the
        // earlier update.
        editor()->setMarkedText(QStringLiteral("に"));
        *text = "replaced";
        host->update(value());
        EXPECT_EQ(host->field()->stringValue().toStdString(), "a\xF0\x9F\x98\x80");
        EXPECT_TRUE(editor()->hasMarkedText());
        EXPECT_EQ(editor()->selectedRange(), std::make_pair(3, 0));

        // Return goes to the input method: it commits, no submit, editing goes on.
        co_await type(36);
        EXPECT_EQ(submits, 0);
        CO_ASSERT_TRUE(editor());
        EXPECT_FALSE(editor()->hasMarkedText());
        // The committed character lands at the end, where the update moved the caret, not at 0
        // where composing began.
        EXPECT_EQ(editor()->string().toStdString(), "a\xF0\x9F\x98\x80に");
        // The commit writes the editor's text to the binding, so the outside value "replaced" is
        // lost.
        EXPECT_EQ(*text, "a\xF0\x9F\x98\x80に");
        co_await type(36);
        // With nothing left to compose, the same key now submits.
        EXPECT_EQ(submits, 1);
    });
}

TEST_F(ShortcutFriendlyTextField, FocusFollowsTheBindingBothWaysAlwaysATurnLater) {
    run([&]() -> Task<void> {
        co_await makeWindow();
        // A new field refuses the keys while the binding is false.
        EXPECT_TRUE(host->field()->refusesFirstResponder());
        EXPECT_FALSE(NSWindowMakeFirstResponder(*window, host->field()));
        EXPECT_EQ(editor(), nullptr);

        // The binding turns true: the field takes the keys on the next turn, not inside the update.
        *focus = true;
        host->update(value());
        EXPECT_EQ(editor(), nullptr);
        co_await settle();
        CO_ASSERT_TRUE(editor());
        // During editing the window's first responder is the editor, not the field itself.
        EXPECT_EQ(NSWindowFirstResponder(*window), editor());

        // False: it gives them up at once.
        *focus = false;
        host->update(value());
        EXPECT_EQ(editor(), nullptr);

        // A click lets it take the keys and brings the binding to true a turn later.
        NSWindowMakeFirstResponder(*window, other);
        // The other field was given the keys first, so the editor found next can only come from
        // the click.
        co_await clickAt(fieldPoint());
        CO_ASSERT_TRUE(editor());
        EXPECT_TRUE(*focus);
        // Another field taking the keys brings it back to false.
        NSWindowMakeFirstResponder(*window, other);
        // Still true before the wait: the loss of focus is written to the binding later, not
        // inside the call.
        EXPECT_TRUE(*focus);
        co_await settle();
        EXPECT_FALSE(*focus);
        // The configure closure runs repeatedly over a field's life, so it must tolerate being
        // applied again.
        EXPECT_GT(configures, 3);

        // A field in no window does nothing when asked for focus.
        auto* loose = new ShortcutFriendlyTextFieldHost(value());
        *focus = true;
        loose->update(value());
        co_await settle();
        EXPECT_EQ(loose->field()->currentEditor(), nullptr);
        // This host was never put in a layout, so no parent deletes it.
        delete loose;
    });
}

TEST_F(ShortcutFriendlyTextField, TheSizeProposalFollowsTheCellAndTheOfferedWidth) {
    run([&]() -> Task<void> {
        co_await makeWindow();
        auto cell = host->field()->cellSize();
        double width = std::ceil(cell.width()), height = std::ceil(cell.height());
        // Each case holds the fill flag, the offered width and the expected width. Without
        // filling, the result is the smaller of the cell's width and the offer, and never below 0:
        // 10 gives 10 and -5 gives 0. Filling takes a finite offer whole, so 500 gives 500. No
        // offer, or an infinite one, falls back to the cell's width.
        const std::vector<std::tuple<bool, std::optional<double>, double>> cases{
            {false, 500.0, width},
            {false, 10.0, 10},
            {true, 500.0, 500},
            {false, -5.0, 0},
            {false, std::nullopt, width},
            {true, std::numeric_limits<double>::infinity(), width},
        };
        for (const auto& [fills, proposed, expected] : cases) {
            auto size = value(fills).sizeThatFits(proposed, host->field());
            CO_ASSERT_TRUE(size);
            EXPECT_EQ(size->width, expected);
            EXPECT_EQ(size->height, height);
        }
        // Without a field there is no cell to measure, so no size comes back.
        EXPECT_FALSE(value().sizeThatFits(100.0, nullptr));
    });
}

// The field drawn unfocused and focused: its text shows, and it has no border, bezel, background or focus ring,
// so its edges show the window behind it either way.
TEST_F(ShortcutFriendlyTextField, PNGsOfTheFieldFocusedAndNot) {
    run([&]() -> Task<void> {
        co_await makeWindow();
        auto dir = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR);
        auto& field = *host->field();
        // Unfocused comes first because nothing in the loop takes the focus away again.
        for (bool focused : {false, true}) {
            SCOPED_TRACE(focused ? "focused" : "not focused");
            if (focused) {
                co_await focusField();
                EXPECT_TRUE(editor());
            }
            const WindowPicture picture(*window);
            EXPECT_TRUE(picture.write((dir / (focused ? "text-field-focused.png" : "text-field.png")).string()));
            // The reference colour comes from the root's corner, outside the field, and is read
            // from the same picture it is compared with.
            const QColor behind = picture.at(*host->parentWidget(), QPointF(2, 2));
            const QRectF whole(field.rect());
            // Samples the middle of each side just inside the field: in one 200 wide, x is 0.5 on
            // the left and 199 on the right.
            for (const QPointF& edge : {QPointF(whole.left() + 0.5, whole.center().y()), QPointF(whole.center().x(), whole.top() + 0.5),
                                        QPointF(whole.right() - 1, whole.center().y()),
                                        QPointF(whole.center().x(), whole.bottom() - 1)}) {
                EXPECT_TRUE(nearColor(picture.at(field, edge), behind, 3)) << picture.at(field, edge).name().toStdString();
            }
            EXPECT_TRUE(nearColor(picture.at(field, QPointF(whole.right() - 6, whole.center().y())), behind, 3))
                << "no background after the text";
            // A field that drew nothing would pass all the checks above, so this one requires
            // visible text in the left half.
            EXPECT_GT(picture.unlike(field, QRectF(whole.left(), whole.top(), whole.width() / 2, whole.height()), behind), 30)
                << "\"hello\"";
        }
    });
}

} // namespace ShortcutFriendlyTextFieldTests
