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

// Closed, the button is the Mac's face in either appearance: the plate in the control colour with the title on it,
// and the chevron block at the trailing end in the scheme's accent, grey while the button is disabled.
TEST_F(NSPopUpButtonTest, TheClosedButtonShowsItsTitleAndTheAccentChevronBlock) {
    struct Case {
        const char* name;
        Simulator::Machine::Appearance appearance;
        bool enabled;
        QColor block;
    };
    const Case cases[] = {
        {"light", Simulator::Machine::Appearance::light, true, QColor(0, 122, 255)},
        {"dark", Simulator::Machine::Appearance::dark, true, QColor(10, 132, 255)},
        {"light, disabled", Simulator::Machine::Appearance::light, false, QColor()},
        {"dark, disabled", Simulator::Machine::Appearance::dark, false, QColor()},
    };
    run([&]() -> Task<void> {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            const bool dark = test.appearance == Simulator::Machine::Appearance::dark;
            machine->setAppearance(test.appearance);
            button->setEnabled(test.enabled);
            co_await settle();
            WindowPicture picture(*window);
            const QRectF whole(button->rect());
            // Below the chevrons, inside the block.
            const QColor block = picture.at(*button, QPointF(whole.right() - 9, whole.center().y() + 5.5));
            if (test.enabled) {
                EXPECT_TRUE(nearColor(block, test.block, 12)) << block.name().toStdString();
            } else {
                EXPECT_LT(block.saturation(), 40) << block.name().toStdString();
            }
            const QColor plate = picture.at(*button, QPointF(whole.center().x() + 40, 4));
            EXPECT_EQ(plate.lightness() > 200, !dark) << plate.name().toStdString();
            const QColor ink = picture.inkIn(*button, QRectF(8, 4, 40, whole.height() - 8), plate);
            EXPECT_GT(std::abs(ink.lightness() - plate.lightness()), test.enabled ? 120 : 30) << "the title";
        }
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
