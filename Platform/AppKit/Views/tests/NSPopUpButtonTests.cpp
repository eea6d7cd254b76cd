#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/Views/NSPopUpButton.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace NSPopUpButtonTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// A window with a pop-up of three choices and a divider, the last choice disabled, "Right" current.
class NSPopUpButtonTest : public ViewTest {
protected:
    NSPopUpButtonTest() {
        window = NSWindow::make(CGRectMake(300, 300, 320, 120), NSWindowStyleMaskTitled);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        button = new NSPopUpButton(root);
        for (const char* title : {"Left", "Right", "Off"}) {
            button->addItem(QString::fromUtf8(title));
        }
        button->insertSeparator(1);
        qobject_cast<QStandardItemModel*>(button->model())->item(3)->setEnabled(false);
        button->setCurrentIndex(2);
        column->addWidget(button);
        QObject::connect(button, &QComboBox::activated, button, [this](int index) { activated.push_back(index); });
        NSWindowSetContentView(*window, root);
        window->makeKeyAndOrderFront();
    }
    ~NSPopUpButtonTest() override { window->close(); }

    CGRect buttonOnScreen() const {
        return machine->windowServerRect(NSWidgetConvertRectToScreen(*button, QRectF(button->rect())));
    }
    Task<void> clickButton() {
        const CGRect frame = buttonOnScreen();
        co_await clickAt(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
    }

    std::shared_ptr<NSWindow> window;
    QPointer<NSPopUpButton> button;
    std::vector<int> activated;
};

// A click opens the system's menu of the items, the divider a separator and the disabled item disabled, the
// current one ticked and over the button; Escape leaves the choice as it was, a choice from the keyboard makes it
// current and is reported once.
TEST_F(NSPopUpButtonTest, AClickOpensTheMenuOverTheButtonAndAChoiceMakesItCurrent) {
    run([&]() -> Task<void> {
        co_await clickButton();
        auto menu = button->openMenu();
        CO_ASSERT_TRUE(menu && menu->isTracking());
        CO_ASSERT_EQ(menu->numberOfItems(), 4);
        EXPECT_EQ(menu->itemAtIndex(0)->title(), "Left");
        EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
        EXPECT_FALSE(menu->itemAtIndex(3)->isEnabled());
        std::vector<std::int64_t> states;
        for (int index : {0, 2, 3}) {
            states.push_back(menu->itemAtIndex(index)->state());
        }
        EXPECT_EQ(states, (std::vector<std::int64_t>{0, 1, 0}));
        auto panel = menu->trackingWindow();
        CO_ASSERT_TRUE(panel && panel->isKeyWindow());
        EXPECT_EQ(panel->level(), NSPopUpMenuWindowLevel);
        const CGRect frame = machine->windowServerRect(panel->frame());
        const CGRect current = menu->itemRows(panel->frame().size.width)[2].second;
        EXPECT_NEAR(frame.origin.y + CGRectGetMidY(current), CGRectGetMidY(buttonOnScreen()), 1);
        EXPECT_GE(frame.size.width, buttonOnScreen().size.width);

        co_await type(NSKeyCode::escape);
        EXPECT_FALSE(button->openMenu());
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(button->currentIndex(), 2);

        // The menu opens on the current item, so the arrow goes on from it, past the separator.
        co_await clickButton();
        CO_ASSERT_TRUE(button->openMenu());
        co_await type(NSKeyCode::upArrow);
        co_await type(NSKeyCode::returnKey);
        EXPECT_FALSE(button->openMenu());
        EXPECT_EQ(button->currentIndex(), 0);
        EXPECT_EQ(activated, std::vector<int>{0});
    });
}

// The button going while its menu is open takes the menu with it.
TEST_F(NSPopUpButtonTest, AButtonThatGoesWhileOpenClosesItsMenu) {
    run([&]() -> Task<void> {
        co_await clickButton();
        auto menu = button->openMenu();
        CO_ASSERT_TRUE(menu);
        auto panel = menu->trackingWindow();
        delete button.data();
        co_await settle();
        EXPECT_FALSE(menu->isTracking());
        EXPECT_FALSE(panel->isVisible());
    });
}

} // namespace NSPopUpButtonTests
