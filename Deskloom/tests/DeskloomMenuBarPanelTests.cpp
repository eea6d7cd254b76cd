#include "Deskloom/tests/MenuBarTesting.hpp"

#include "Platform/AppKit/NSKeyCodes.hpp"

namespace DeskloomMenuBarPanelTests {

using namespace MenuBarTesting;

class DeskloomMenuBarPanel : public MenuBarTest {
protected:
    Task<void> openPanel() {
        if (!controller->statusItem()) {
            controller->setStatusItemVisible(true);
            co_await settle();
        }
        co_await clickItem();
        EXPECT_TRUE(panelShown());
    }
};

TEST_F(DeskloomMenuBarPanel, PlacementUnderTheButtonStaysInsideTheVisibleFrame) {
    struct Case {
        const char* name;
        CGSize size;
        CGRect button;
        CGRect visible;
        CGPoint expected;
    };
    const CGRect screen = CGRectMake(0, 0, 1440, 876);
    const std::vector<Case> cases{
        {"centred under the button", CGSizeMake(290, 300), CGRectMake(700, 876, 30, 24), screen,
         CGPointMake(570, 876 - 11 - 300)},
        {"right edge clamped 8 points inside", CGSizeMake(290, 300), CGRectMake(1400, 876, 30, 24), screen,
         CGPointMake(1440 - 8 - 290, 565)},
        {"narrow screen: the left edge wins", CGSizeMake(290, 300), CGRectMake(100, 876, 30, 24),
         CGRectMake(0, 0, 200, 876), CGPointMake(8, 565)},
        {"little room below: the bottom rests 8 points up", CGSizeMake(290, 600), CGRectMake(700, 876, 30, 24),
         CGRectMake(0, 400, 1440, 476), CGPointMake(570, 408)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto origin = Deskloom::DeskloomMenuBarPanel::panelOrigin(test.size, test.button, test.visible);
        EXPECT_DOUBLE_EQ(origin.x, test.expected.x);
        EXPECT_DOUBLE_EQ(origin.y, test.expected.y);
    }
}

TEST_F(DeskloomMenuBarPanel, ShowsAsAMenuUnderTheItem) {
    run([&]() -> Task<void> {
        setProfiles({"Work"});
        co_await openPanel();
        auto panel = controller->panel();
        EXPECT_EQ(panel->styleMask(), 0x8080u);
        EXPECT_EQ(panel->level(), 101);
        EXPECT_EQ(panel->collectionBehavior(), 266u);
        EXPECT_TRUE(panel->hasActiveAppearance());
        EXPECT_EQ(Deskloom::DeskloomMenuBarPanel::localMonitorMask, 0x240000aull)
            << "clicks of every button and scrolling";
        EXPECT_EQ(Deskloom::DeskloomMenuBarPanel::globalMonitorMask, 0x200000aull)
            << "clicks of every button";
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_DOUBLE_EQ(panel->frame().size.width, 290);
        // 11 points under the button, inside the screen's visible frame.
        auto button = itemWindow()->frame();
        EXPECT_DOUBLE_EQ(CGRectGetMaxY(panel->frame()), CGRectGetMinY(button) - 11);
        auto visible = CGRectInset(itemWindow()->screen()->visibleFrame(), 8, 8);
        EXPECT_LE(CGRectGetMaxX(panel->frame()), CGRectGetMaxX(visible));
        // Showing did not activate this program.
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
    });
}

TEST_F(DeskloomMenuBarPanel, EveryDismissalPathHidesThePanelAndEndsItsWatchers) {
    struct Case {
        const char* name;
        std::function<Task<void>()> dismiss;
    };
    const std::vector<Case> cases{
        {"a click in another window of ours",
         [this]() -> Task<void> {
             auto other = NSWindow::make(CGRectMake(100, 100, 200, 150), NSWindowStyleMaskTitled);
             other->orderFront();
             co_await settle();
             co_await clickAt(pointIn(*other, 100, 100));
         }},
        {"a click in another application",
         [this]() -> Task<void> {
             auto bounds = machine->window(editorWindow("Doc"))->bounds;
             co_await clickAt(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
         }},
        {"a desktop switch",
         [this]() -> Task<void> {
             machine->switchToSpace(machine->spaces(1)[1].id);
             co_await wait(2);
         }},
        {"another application activated",
         [this]() -> Task<void> {
             machine->activateApplication(*machine->processForBundleIdentifier("com.example.viewer"));
             co_await settle();
         }},
        {"Escape",
         [this]() -> Task<void> { co_await type(NSKeyCode::escape); }},
        {"the item removed",
         [this]() -> Task<void> {
             controller->setStatusItemVisible(false);
             co_await settle();
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            co_await openPanel();
            auto panel = controller->panel();
            EXPECT_TRUE(panel->isWatchingForDismissal());
            co_await test.dismiss();
            EXPECT_FALSE(panel->isVisible());
            EXPECT_FALSE(panel->isWatchingForDismissal());
        });
    }
}

TEST_F(DeskloomMenuBarPanel, AClickOnTheItemClosesItExactlyOnce) {
    for (int button : {0, 1}) {
        SCOPED_TRACE(button == 0 ? "left" : "right");
        run([&]() -> Task<void> {
            co_await openPanel();
            CO_ASSERT_TRUE(panelShown());
            const int before = readinessChecks;
            // The monitor lets the click through; the button's own action closes the panel, once.
            co_await clickItem(button);
            EXPECT_FALSE(panelShown());
            EXPECT_EQ(readinessChecks, before + 1);
        });
    }
}

TEST_F(DeskloomMenuBarPanel, ClicksInsideTheOpenPanelCloseNothing) {
    run([&]() -> Task<void> {
        setProfiles({"Work"});
        co_await openPanel();
        auto* view = this->view();
        CO_ASSERT_TRUE(view);
        // The empty area of the column: no command under it.
        co_await clickAt(pointIn(*controller->panel(), 3, 3));
        EXPECT_TRUE(panelShown());
    });
}

} // namespace DeskloomMenuBarPanelTests
