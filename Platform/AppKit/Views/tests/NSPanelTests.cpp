#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

namespace NSPanelTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// A panel whose key and Escape behaviour a test chooses.
class TestPanel final : public NSPanel {
public:
    TestPanel(NSWindowStyleMask style, bool canBecomeKey)
        : NSPanel(CGRectMake(400, 400, 300, 120), style), canBecomeKey_(canBecomeKey) {}
    bool canBecomeKeyWindow() const override { return canBecomeKey_; }
    void cancelOperation() override { ++cancels; }
    int cancels = 0;

private:
    bool canBecomeKey_;
};

class NSPanelTest : public ViewTest {
protected:
    // A panel with a text field that has the focus.
    std::shared_ptr<TestPanel> makePanel(NSWindowStyleMask style, bool canBecomeKey, QLineEdit** field) {
        auto panel = std::make_shared<TestPanel>(style, canBecomeKey);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        *field = new QLineEdit(root);
        column->addWidget(*field);
        NSWindowSetContentView(*panel, root);
        (*field)->setFocus();
        return panel;
    }

    // Keys the editor (the front application) received.
    std::shared_ptr<NSObject> watchOtherApplications(int& keys) {
        return NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMaskKeyDown,
                                                              [&keys](const std::shared_ptr<NSEvent>&) { ++keys; });
    }
};

TEST_F(NSPanelTest, ANonActivatingKeyPanelTakesTypingWhileAnotherApplicationStaysInFront) {
    run([&]() -> Task<void> {
        QLineEdit* field = nullptr;
        auto panel = makePanel(NSWindowStyleMaskNonactivatingPanel, true, &field);
        int editorKeys = 0;
        auto monitor = watchOtherApplications(editorKeys);
        panel->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        EXPECT_FALSE(NSApplication::shared().isActive());

        co_await type(0);  // a
        co_await type(11); // b
        co_await type(0, NSEventModifierFlagShift);
        EXPECT_EQ(field->text(), QStringLiteral("abA"));
        EXPECT_EQ(editorKeys, 0);
        EXPECT_EQ(machine->frontmostApplication(), editorPID());

        // A click in the panel does not activate this program either.
        co_await clickAt(pointIn(*panel, 20, 20));
        EXPECT_EQ(machine->frontmostApplication(), editorPID());

        // The editor activated again takes the keys back.
        machine->activateApplication(editorPID());
        co_await settle();
        EXPECT_FALSE(panel->isKeyWindow());
        co_await type(0);
        EXPECT_EQ(field->text(), QStringLiteral("abA"));
        EXPECT_EQ(editorKeys, 1);
        NSEvent::removeMonitor(monitor);
    });
}

TEST_F(NSPanelTest, APanelThatCannotBecomeKeyNeverIs) {
    run([&]() -> Task<void> {
        QLineEdit* field = nullptr;
        auto panel = makePanel(NSWindowStyleMaskNonactivatingPanel, false, &field);
        int editorKeys = 0;
        auto monitor = watchOtherApplications(editorKeys);
        panel->makeKeyAndOrderFront();
        panel->makeKeyWindow();
        co_await clickAt(pointIn(*panel, 20, 20));
        EXPECT_FALSE(panel->isKeyWindow());
        EXPECT_EQ(NSApplication::shared().keyWindow(), nullptr);
        EXPECT_FALSE(machine->keyFocusWindow());
        co_await type(0);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(editorKeys, 1);
        NSEvent::removeMonitor(monitor);
    });
}

TEST_F(NSPanelTest, EscapeAndCommandPeriodGiveCancelOperationEvenFromATextField) {
    run([&]() -> Task<void> {
        QLineEdit* field = nullptr;
        auto panel = makePanel(NSWindowStyleMaskNonactivatingPanel | NSWindowStyleMaskTitled, true, &field);
        panel->makeKeyAndOrderFront();
        co_await type(0);
        co_await type(53);
        EXPECT_EQ(panel->cancels, 1);
        co_await type(47, NSEventModifierFlagCommand);
        EXPECT_EQ(panel->cancels, 2);
        // Typing still reached the field.
        EXPECT_EQ(field->text(), QStringLiteral("a"));
    });
}

TEST_F(NSPanelTest, TheStandardEditingActionsReachTheFocusedFieldThroughTheMachinesPasteboard) {
    run([&]() -> Task<void> {
        QLineEdit* field = nullptr;
        auto panel = makePanel(NSWindowStyleMaskNonactivatingPanel | NSWindowStyleMaskTitled, true, &field);
        panel->makeKeyAndOrderFront();
        field->setText(QStringLiteral("hello"));
        co_await type(0, NSEventModifierFlagCommand); // select all
        co_await type(8, NSEventModifierFlagCommand); // copy
        EXPECT_EQ(NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString), "hello");
        // Another program puts text on the pasteboard; paste takes it.
        NSPasteboard::generalPasteboard().clearContents();
        NSPasteboard::generalPasteboard().setString("world", NSPasteboardTypeString);
        co_await type(0, NSEventModifierFlagCommand);
        co_await type(9, NSEventModifierFlagCommand);
        EXPECT_EQ(field->text(), QStringLiteral("world"));
        // Sent to the first responder by name, as the main menu's items do.
        EXPECT_TRUE(NSApplication::shared().sendAction("undo:"));
        EXPECT_EQ(field->text(), QStringLiteral("hello"));
        EXPECT_FALSE(NSApplication::shared().sendAction("noSuchAction:"));
        EXPECT_TRUE(panel->tryToPerform("cancelOperation:"));
        EXPECT_EQ(panel->cancels, 1);
    });
}

} // namespace NSPanelTests
