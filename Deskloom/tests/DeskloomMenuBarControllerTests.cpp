#include "Deskloom/tests/MenuBarTesting.hpp"

namespace DeskloomMenuBarControllerTests {

using namespace MenuBarTesting;

class DeskloomMenuBarController : public MenuBarTest {};

TEST_F(DeskloomMenuBarController, StatusItemFollowsThePreference) {
    run([&]() -> Task<void> {
        // From launch the item shows, whatever the preference says.
        auto value = preferences->value();
        value.showStatusBarMenu = false;
        preferences->setValue(value);
        controller->setStatusItemVisible(true);
        CO_ASSERT_TRUE(controller->statusItem());
        const auto button = controller->statusItem()->button();
        EXPECT_TRUE(button->image() && button->image()->isTemplate());
        // It shows only a picture: a screen reader still names it.
        EXPECT_EQ(button->accessibilityTitle(), "Deskloom");
        EXPECT_EQ(button->actionMask(), 18u);
        EXPECT_STREQ(sel_getName(button->action()), "menuBarClicked");

        // Once the services start, the binding hides it at once.
        controller->configure(*preferences);
        EXPECT_FALSE(controller->statusItem());
        EXPECT_TRUE(NSStatusBar::systemStatusBar().statusItems().empty());

        value.showStatusBarMenu = true;
        preferences->setValue(value);
        CO_ASSERT_TRUE(controller->statusItem());
        auto item = controller->statusItem();
        // Equal values (another field changed) change nothing: the same item stays.
        value.stash.clearAfterRestore = !value.stash.clearAfterRestore;
        preferences->setValue(value);
        preferences->setValue(value);
        EXPECT_EQ(controller->statusItem(), item);
        EXPECT_EQ(NSStatusBar::systemStatusBar().statusItems().size(), 1u);
        co_return;
    });
}

// The item in the menu bar draws its picture, three stacked outlined layers in the menu bar's text colour: a
// layer's outline is dark, what it encloses and the space beside it are not.
TEST_F(DeskloomMenuBarController, TheStatusItemDrawsItsSymbol) {
    run([&]() -> Task<void> {
        controller->setStatusItemVisible(true);
        CO_ASSERT_TRUE(controller->statusItem());
        auto windows = controller->statusItem()->windows();
        CO_ASSERT_TRUE(!windows.empty());
        constexpr double scale = 2;
        QImage picture = NSWindowImage(*windows.front(), scale);
        // The 18-point picture stands in the middle of the item.
        QPointF origin(picture.width() / scale / 2 - 9, picture.height() / scale / 2 - 9);
        auto dark = [&](double x, double y) {
            QColor colour = picture.pixelColor(QPointF((origin.x() + x) * scale, (origin.y() + y) * scale).toPoint());
            return colour.alpha() > 100 && colour.lightness() < 90;
        };
        struct Probe {
            const char* where;
            double x, y;
            bool isDark;
        };
        for (const auto& probe : {Probe{"the top layer's upper edge", 9, 3, true},
                                  Probe{"the bottom layer's lower edge", 9, 17, true},
                                  Probe{"the bottom layer's left edge", 5.5, 14, true},
                                  Probe{"inside the top layer", 9, 5, false},
                                  Probe{"inside the bottom layer", 9, 14.5, false},
                                  Probe{"beside the bottom layer", 3, 15, false},
                                  Probe{"above the picture", 9, 1, false}}) {
            EXPECT_EQ(dark(probe.x, probe.y), probe.isDark) << probe.where;
        }
        co_return;
    });
}

TEST_F(DeskloomMenuBarController, TurningThePreferenceOffClosesThePanelThenRemovesTheItemAndOnReusesThePanel) {
    run([&]() -> Task<void> {
        controller->setStatusItemVisible(true);
        controller->configure(*preferences);
        co_await settle();
        co_await clickItem();
        CO_ASSERT_TRUE(panelShown());
        auto panel = controller->panel();

        auto value = preferences->value();
        value.showStatusBarMenu = false;
        preferences->setValue(value);
        co_await settle();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(panel->isWatchingForDismissal());
        EXPECT_FALSE(controller->statusItem());

        value.showStatusBarMenu = true;
        preferences->setValue(value);
        co_await settle();
        co_await clickItem();
        EXPECT_TRUE(panelShown());
        EXPECT_EQ(controller->panel(), panel);
    });
}

TEST_F(DeskloomMenuBarController, ClicksPassTheReadinessGateAndToggle) {
    run([&]() -> Task<void> {
        controller->setStatusItemVisible(true);
        co_await settle();
        ready = false;
        co_await clickItem();
        EXPECT_EQ(readinessChecks, 1);
        EXPECT_FALSE(controller->panel());

        ready = true;
        co_await clickItem();
        EXPECT_TRUE(panelShown());
        co_await clickItem();
        EXPECT_FALSE(panelShown());
        co_await clickItem();
        EXPECT_TRUE(panelShown());

        controller->uninstall();
        co_await settle();
        EXPECT_FALSE(panelShown());
        EXPECT_FALSE(controller->statusItem());
        EXPECT_TRUE(NSStatusBar::systemStatusBar().statusItems().empty());
        // A preference change after uninstalling brings nothing back.
        auto value = preferences->value();
        value.showStatusBarMenu = !value.showStatusBarMenu;
        preferences->setValue(value);
        value.showStatusBarMenu = !value.showStatusBarMenu;
        preferences->setValue(value);
        EXPECT_FALSE(controller->statusItem());
    });
}

} // namespace DeskloomMenuBarControllerTests
