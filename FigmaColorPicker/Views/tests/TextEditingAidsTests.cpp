#include "FigmaColorPicker/Views/InputViews.hpp"
#include "FigmaColorPicker/Views/TextEditingAids.hpp"
#include "FigmaColorPicker/Views/tests/PickerViewTestSupport.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

namespace TextEditingAidsTests {

using namespace FigmaColorPicker;
using Concurrency::Task;
using PickerViewTestSupport::PickerViewTest;

std::shared_ptr<NSEvent> keyDown(const std::string& characters, NSEventModifierFlags flags) {
    NSEvent::Fields fields;
    fields.type = NSEventTypeKeyDown;
    fields.characters = characters;
    fields.charactersIgnoringModifiers = characters;
    fields.modifierFlags = flags;
    return std::make_shared<NSEvent>(fields);
}

// Counts the menu's Paste.
class PasteCounter : public NSObject {
public:
    int pastes = 0;
};

class TextEditingShortcutsTest : public PickerViewTest {
protected:
    TextEditingShortcutsTest() {
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        field = new QLineEdit(root);
        other = new QWidget(root);
        other->setFocusPolicy(Qt::StrongFocus);
        shortcuts = new TextEditingShortcuts(root);
        column->addWidget(field);
        column->addWidget(other);
        window = host(root);
        NSPasteboard::generalPasteboard().clearContents();
        NSPasteboard::generalPasteboard().setString("pasted", NSPasteboardTypeString);
    }
    ~TextEditingShortcutsTest() override { NSApplication::shared().setMainMenu(nullptr); }

    QLineEdit* field;
    QWidget* other;
    TextEditingShortcuts* shortcuts;
    std::shared_ptr<NSWindow> window;
};

TEST_F(TextEditingShortcutsTest, CommandWithTheEditingKeysIsTakenOnlyInATextView) {
    run([&]() -> Task<void> {
        co_await settle();
        field->setFocus();
        using Handle = TextEditingShortcuts::Coordinator;
        struct Case {
            const char* characters;
            NSEventModifierFlags flags;
            bool taken;
        };
        const Case cases[] = {
            {"v", NSEventModifierFlagCommand, true},
            {"V", NSEventModifierFlagCommand | NSEventModifierFlagShift, true},
            {"v", NSEventModifierFlagCommand | NSEventModifierFlagCapsLock | NSEventModifierFlagFunction, true},
            {"v", NSEventModifierFlagCommand | NSEventModifierFlagOption, false},
            {"v", NSEventModifierFlagCommand | NSEventModifierFlagControl, false},
            {"v", 0, false},
            {"z", NSEventModifierFlagCommand, false},
            {"", NSEventModifierFlagCommand, false},
        };
        for (const auto& test : cases) {
            SCOPED_TRACE(testing::Message() << test.characters << " " << test.flags);
            field->clear();
            auto event = keyDown(test.characters, test.flags);
            auto passed = Handle::handle(event);
            EXPECT_EQ(passed == nullptr, test.taken);
            EXPECT_EQ(field->text().toStdString(), test.taken ? "pasted" : "");
        }
        // No text view has the focus: everything passes.
        other->setFocus();
        for (const char* characters : {"a", "c", "v", "x"}) {
            EXPECT_NE(Handle::handle(keyDown(characters, NSEventModifierFlagCommand)), nullptr);
        }
    });
}

TEST_F(TextEditingShortcutsTest, CommandVPastesWithAndWithoutAnEditMenuAndOnlyOnce) {
    run([&]() -> Task<void> {
        co_await settle();
        field->setFocus();
        const std::uint16_t vKey = 9;
        co_await type(vKey, NSEventModifierFlagCommand);
        EXPECT_EQ(field->text(), QStringLiteral("pasted"));

        // A Paste item with Command-V handles it; the field does not get it a second time.
        static const SEL paste = sel_registerName("paste:");
        NSTargetAction::addMethod<PasteCounter>(paste, [](PasteCounter& counter, const std::shared_ptr<NSObject>&) {
            ++counter.pastes;
        });
        auto counter = std::make_shared<PasteCounter>();
        auto mainMenu = NSMenu::initWithTitle("Main");
        auto editItem = NSMenuItem::initWithTitle("Edit", nullptr, "");
        auto edit = NSMenu::initWithTitle("Edit");
        auto pasteItem = NSMenuItem::initWithTitle("Paste", paste, "v");
        pasteItem->setTarget(counter);
        edit->addItem(pasteItem);
        mainMenu->addItem(editItem);
        mainMenu->setSubmenu(edit, editItem);
        NSApplication::shared().setMainMenu(mainMenu);
        field->clear();
        EXPECT_EQ(TextEditingShortcuts::Coordinator::handle(keyDown("v", NSEventModifierFlagCommand)), nullptr);
        EXPECT_EQ(counter->pastes, 1);
        EXPECT_EQ(field->text(), QString());
    });
}

TEST_F(TextEditingShortcutsTest, TheMonitorLivesExactlyAsLongAsTheView) {
    run([&]() -> Task<void> {
        co_await settle();
        std::weak_ptr<NSObject> monitor = shortcuts->coordinator().monitor();
        EXPECT_FALSE(monitor.expired());
        shortcuts->coordinator().startMonitoring(); // already monitoring: the same monitor
        EXPECT_EQ(shortcuts->coordinator().monitor(), monitor.lock());
        delete shortcuts;
        EXPECT_TRUE(monitor.expired());
        // Afterwards Command-C elsewhere is not taken by the picker's monitor.
        field->setText(QStringLiteral("kept"));
        field->setFocus();
        field->selectAll();
        std::string seen;
        auto observer = NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskKeyDown, [&](const auto& event) {
            seen = event->charactersIgnoringModifiers();
            return nullptr;
        });
        co_await type(8, NSEventModifierFlagCommand); // C
        NSEvent::removeMonitor(observer);
        EXPECT_EQ(seen, "c");
    });
}

// MARK: - Select all on click

class SelectAllOnClickTest : public PickerViewTest {};

TEST_F(SelectAllOnClickTest, EveryClickFocusesTheFieldAndSelectsAllOfItOnALaterTurn) {
    run([&]() -> Task<void> {
        auto fraction = std::make_shared<double>(0.5);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        auto* number = new NumberInputView("R", SwiftUI::Binding<double>::stored(fraction), ClosedIntegerRange(0, 255));
        auto* other = new QLineEdit(root);
        column->addWidget(number);
        column->addWidget(other);
        auto window = host(root);
        co_await settle();
        other->setFocus();
        EXPECT_EQ(number->text(), QStringLiteral("128"));

        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(click);
            QTest::mouseClick(number, Qt::LeftButton, Qt::NoModifier, number->rect().center());
            EXPECT_TRUE(number->hasFocus());
            EXPECT_FALSE(number->hasSelectedText()); // not from the click handler itself
            co_await settle();
            EXPECT_EQ(number->selectedText(), QStringLiteral("128"));
            number->deselect(); // the caret somewhere in the text
            number->setCursorPosition(1);
        }
        // Typing replaces the whole value.
        QTest::mouseClick(number, Qt::LeftButton, Qt::NoModifier, number->rect().center());
        co_await settle();
        QTest::keyClicks(number, QStringLiteral("51"));
        QTest::keyClick(number, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(*fraction, 51.0 / 255);
    });
}

// MARK: - Input group

class InputGroupTest : public PickerViewTest {};

TEST_F(InputGroupTest, ARowOfFourHasThreeDividersAndRingsForHoverAndFocus) {
    run([&]() -> Task<void> {
        auto red = std::make_shared<double>(1);
        auto green = std::make_shared<double>(0.5);
        auto blue = std::make_shared<double>(0);
        auto alpha = std::make_shared<double>(0.25);
        using Stored = SwiftUI::Binding<double>;
        auto* group = new RGBAInputGroup(Stored::stored(red), Stored::stored(green), Stored::stored(blue),
                                         Stored::stored(alpha));
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        column->addWidget(group);
        auto* outside = new QLineEdit(root);
        column->addWidget(outside);
        auto window = host(root, CGRectMake(200, 200, 244, 120));
        co_await settle();

        CO_ASSERT_EQ(group->fields().size(), 4u);
        EXPECT_EQ(group->dividedLayout()->dividers().size(), 3u);
        std::vector<QString> texts;
        std::vector<QString> labels;
        for (auto* field : group->fields()) {
            texts.push_back(field->text());
            labels.push_back(field->accessibleName());
        }
        EXPECT_EQ(texts, (std::vector<QString>{"255", "128", "0", "25"}));
        EXPECT_EQ(labels, (std::vector<QString>{"R", "G", "B", "A"}));
        // The opacity field keeps its 50 points; the dividers sit between the fields only.
        EXPECT_EQ(group->fields()[3]->width(), 50);
        EXPECT_LT(group->dividedLayout()->dividers().back()->geometry().right(), group->fields()[3]->x());
        EXPECT_EQ(group->height(), 28);

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(group, &enter);
        EXPECT_TRUE(group->isHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(group, &leave);
        EXPECT_FALSE(group->isHovered());

        group->fields()[1]->setFocus();
        EXPECT_TRUE(group->isFocused());
        group->fields()[3]->setFocus();
        EXPECT_TRUE(group->isFocused());
        QTest::keyClick(group->fields()[3], Qt::Key_Escape);
        EXPECT_FALSE(group->isFocused());
        EXPECT_FALSE(group->fields()[3]->hasFocus());
        EXPECT_EQ(*alpha, 0.25); // leaving the unedited field wrote nothing

        // A changed fraction shows when the row redraws.
        *green = 0;
        group->refresh();
        co_await settle();
        EXPECT_EQ(group->fields()[1]->text(), QStringLiteral("0"));
    });
}

// The ring around a focused row is the system accent of the appearance the person chose, not one blue for both.
TEST_F(InputGroupTest, TheFocusRingIsTheAccentOfTheChosenAppearance) {
    run([&]() -> Task<void> {
        using Stored = SwiftUI::Binding<double>;
        auto* group = new RGBAInputGroup(Stored::stored(std::make_shared<double>(1)),
                                         Stored::stored(std::make_shared<double>(0.5)),
                                         Stored::stored(std::make_shared<double>(0)),
                                         Stored::stored(std::make_shared<double>(1)));
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        column->addWidget(group);
        auto window = host(root, CGRectMake(200, 200, 244, 80));
        co_await settle();
        group->fields()[0]->setFocus();
        CO_ASSERT_TRUE(group->isFocused());
        // Once the ring has faded in.
        co_await Concurrency::sleep(Concurrency::milliseconds(120));
        struct Case {
            Simulator::Machine::Appearance appearance;
            QColor accent;
        };
        for (const auto& test : {Case{Simulator::Machine::Appearance::light, QColor(0, 122, 255)},
                                 Case{Simulator::Machine::Appearance::dark, QColor(10, 132, 255)}}) {
            SCOPED_TRACE(test.accent.name().toStdString());
            machine->setAppearance(test.appearance);
            co_await settle();
            ViewTestSupport::WindowPicture picture(*window);
            // Inside the 1-point ring along the row's leading edge, half way down.
            const QColor ring = picture.at(*group, QPointF(0.6, group->height() / 2.0));
            EXPECT_TRUE(ViewTestSupport::nearColor(ring, test.accent, 4)) << ring.name().toStdString();
        }
        window->close();
    });
}

// MARK: - Solid button style

class SolidButtonTest : public PickerViewTest {};

TEST_F(SolidButtonTest, HoverShowsThePlateAndAPressDimsAndShrinksTheLabelEasingOutOverATenthOfASecond) {
    run([&]() -> Task<void> {
        SolidButton button;
        QImage label(QSize(32, 48), QImage::Format_ARGB32_Premultiplied);
        label.fill(Qt::black);
        label.setDevicePixelRatio(2);
        button.setLabelImage(label);
        EXPECT_EQ(button.sizeHint(), QSize(32, 40)); // 16 × 24 and 8 points around
        button.resize(button.sizeHint());
        auto ratio = button.devicePixelRatioF();
        auto at = [&](QPoint point) { return QColor(button.grab().toImage().pixel(point * ratio)); };
        EXPECT_EQ(SolidButton::stateChange(), SwiftUI::Curve::easeOut(0.1));

        auto idle = button.grab().toImage();
        EXPECT_EQ(at(QPoint(16, 20)), QColor(Qt::black));
        // The plate comes in over 0.1 s: faint part way, in full after.
        const QPoint plate(2, 2);
        const int background = at(plate).red();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
        EXPECT_TRUE(button.isHovered());
        EXPECT_EQ(button.plateOpacity(), 0);
        co_await Concurrency::sleep(Concurrency::milliseconds(30));
        EXPECT_GT(button.plateOpacity(), 0.2);
        EXPECT_LT(button.plateOpacity(), 0.9);
        co_await Concurrency::sleep(Concurrency::milliseconds(80));
        EXPECT_EQ(button.plateOpacity(), 1);
        EXPECT_NEAR(at(plate).red(), 0.9 * background, 2); // the quaternary fill, black at 10 %, over the window
        EXPECT_NE(button.grab().toImage(), idle);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_FALSE(button.isHovered());
        co_await Concurrency::sleep(Concurrency::milliseconds(110));
        EXPECT_EQ(button.plateOpacity(), 0);
        EXPECT_EQ(at(plate).red(), background);

        // A press dims the label to 64 % and shrinks the button to 95 %, easing out; the release brings it back.
        EXPECT_EQ(SolidButton::labelOpacity(true), 0.64);
        EXPECT_EQ(SolidButton::scale(true), 0.95);
        mouse(&button, QEvent::MouseButtonPress, QPointF(16, 20), Qt::LeftButton);
        EXPECT_TRUE(button.isDown());
        co_await Concurrency::sleep(Concurrency::milliseconds(30));
        EXPECT_GT(button.pressAmount(), 0.2);
        EXPECT_LT(button.pressAmount(), 0.9);
        const int partWay = at(QPoint(16, 20)).red();
        EXPECT_GT(partWay, 5);
        EXPECT_LT(partWay, 0.36 * background - 5);
        co_await Concurrency::sleep(Concurrency::milliseconds(80));
        // The black label at 64 % over the window's light grey.
        EXPECT_NEAR(at(QPoint(16, 20)).red(), 0.36 * background, 2);
        // Shrunk: the label's edge (8 points in) moves in towards the centre.
        EXPECT_NE(QColor(at(QPoint(8, 20))).red(), 0);
        mouse(&button, QEvent::MouseButtonRelease, QPointF(16, 20), Qt::NoButton);
        co_await Concurrency::sleep(Concurrency::milliseconds(110));
        EXPECT_EQ(button.pressAmount(), 0);
        EXPECT_EQ(at(QPoint(16, 20)), QColor(Qt::black));
    });
}

} // namespace TextEditingAidsTests
