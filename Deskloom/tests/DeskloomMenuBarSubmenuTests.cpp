#include "Deskloom/tests/MenuBarTesting.hpp"

#include <QLabel>

namespace DeskloomMenuBarSubmenuTests {

using namespace MenuBarTesting;

class DeskloomMenuBarSubmenu : public MenuBarTest {
protected:
    Task<void> openPanel(bool withStash = false) {
        if (withStash) {
            setStash("Before the trip");
        }
        controller->setStatusItemVisible(true);
        co_await settle();
        co_await clickItem();
        EXPECT_TRUE(panelShown());
    }
    Deskloom::DeskloomMenuBarPanel& panel() const { return *controller->panel(); }
    DeskloomMenuBarProfileRow* row(std::size_t index) const {
        auto rows = view()->profileRows();
        return index < rows.size() ? rows[index] : nullptr;
    }
    // A point of the panel away from every row: its top padding.
    CGPoint panelPadding() const { return pointIn(panel(), 140, 2); }
    // The destructive command ends the submenu: its trash symbol in a frame 14 points wide, its text 8 points on.
    void expectTrashLabel() const {
        auto buttons = menuButtonsIn(*panel().submenuPanel());
        ASSERT_FALSE(buttons.empty());
        auto* symbol = buttons.back()->findChild<QLabel*>("menuButtonSymbol");
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->property("symbolName").toString(), "trash");
        EXPECT_EQ(symbol->width(), 14);
        QLabel* text = nullptr;
        for (auto* label : buttons.back()->findChildren<QLabel*>()) {
            if (label != symbol && label->text() == buttons.back()->labelText()) {
                text = label;
            }
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->geometry().left() - symbol->geometry().right() - 1, 8);
    }
    std::vector<std::string> submenuTexts() const {
        std::vector<std::string> texts;
        if (auto submenu = panel().submenuPanel()) {
            for (auto* button : menuButtonsIn(*submenu)) {
                texts.push_back(button->labelText().toStdString());
            }
        }
        return texts;
    }
};

TEST_F(DeskloomMenuBarSubmenu, OpensOnEntrySwitchesAtOnceAndClosesAFifthOfASecondAfterLeaving) {
    run([&]() -> Task<void> {
        setProfiles({"One", "Two"});
        co_await openPanel();
        co_await pointerTo(centreOf(*row(0)));
        auto first = panel().submenuPanel();
        CO_ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->parentWindow(), controller->panel());
        EXPECT_TRUE(row(0)->isHovered());

        // The next row replaces it at once, and only that row is highlighted.
        co_await pointerTo(centreOf(*row(1)));
        auto second = panel().submenuPanel();
        CO_ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_FALSE(first->isVisible());
        EXPECT_FALSE(row(0)->isHovered());
        EXPECT_TRUE(row(1)->isHovered());

        // Out and back within the delay: the same window stays.
        co_await pointerTo(panelPadding());
        co_await wait(0.1);
        co_await pointerTo(centreOf(*row(1)));
        co_await wait(0.3);
        EXPECT_EQ(panel().submenuPanel(), second);

        // Across into the submenu within the delay: it stays.
        co_await pointerTo(centreOf(*NSWindowContentView(*second)));
        co_await wait(0.3);
        EXPECT_EQ(panel().submenuPanel(), second);

        // Resting outside both: closed once the delay has passed, not before.
        co_await pointerTo(panelPadding());
        co_await wait(0.15);
        EXPECT_EQ(panel().submenuPanel(), second);
        co_await wait(0.1);
        EXPECT_FALSE(panel().submenuPanel());
        EXPECT_FALSE(row(1)->isHovered());
        EXPECT_FALSE(second->isVisible());
    });
}

TEST_F(DeskloomMenuBarSubmenu, PlacementFlipsAtTheRightEdgeAndIsClampedAtTheBottom) {
    struct Case {
        const char* name;
        CGRect anchor;
        CGRect panel;
        CGPoint expected;
    };
    const CGRect visible = CGRectMake(0, 0, 1440, 876);
    const CGSize size = CGSizeMake(160, 100);
    const std::vector<Case> cases{
        {"beside the panel, 4 points over it", CGRectMake(505, 700, 280, 42), CGRectMake(500, 500, 290, 300),
         CGPointMake(786, 642)},
        {"flipped left near the right edge", CGRectMake(1147, 700, 280, 42), CGRectMake(1142, 500, 290, 300),
         CGPointMake(1142 - 160 + 4, 642)},
        {"pushed up near the bottom", CGRectMake(505, 20, 280, 42), CGRectMake(500, 10, 290, 300),
         CGPointMake(786, 8)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto origin = Deskloom::DeskloomMenuBarPanel::submenuOrigin(size, test.anchor, test.panel, visible);
        EXPECT_DOUBLE_EQ(origin.x, test.expected.x);
        EXPECT_DOUBLE_EQ(origin.y, test.expected.y);
    }
}

TEST_F(DeskloomMenuBarSubmenu, ContentsAndMinimumWidths) {
    run([&]() -> Task<void> {
        setProfiles({"One"});
        co_await openPanel(true);
        co_await pointerTo(centreOf(*row(0)));
        CO_ASSERT_TRUE(panel().submenuPanel());
        EXPECT_EQ(submenuTexts(), (std::vector<std::string>{"Restore", "Edit Profile...", "Delete..."}));
        EXPECT_GE(panel().submenuPanel()->frame().size.width, 160);
        expectTrashLabel();
        // Its top is level with the row's.
        auto anchor = row(0)->anchor()->convertRectToScreen(QRectF(row(0)->rect()));
        EXPECT_DOUBLE_EQ(CGRectGetMaxY(panel().submenuPanel()->frame()), CGRectGetMaxY(anchor));

        co_await pointerTo(centreOf(*view()->stashRow()));
        CO_ASSERT_TRUE(panel().submenuPanel());
        EXPECT_EQ(submenuTexts(), (std::vector<std::string>{"Resume Stashed Workspace", "View Stash Details\u2026",
                                                            "Edit Note\u2026", "Clear Stash"}));
        EXPECT_GE(panel().submenuPanel()->frame().size.width, 190);
        expectTrashLabel();
        EXPECT_TRUE(view()->stashRow()->isHovered());
    });
}

TEST_F(DeskloomMenuBarSubmenu, RestoresAndDeletionsCloseItAndDisabledRowsOpenNothing) {
    run([&]() -> Task<void> {
        setProfiles({"One", "Two"});
        co_await openPanel();
        auto restorer = store->restorer();
        co_await pointerTo(centreOf(*row(0)));
        CO_ASSERT_TRUE(panel().submenuPanel());

        // A restore starting closes the open submenu.
        restorer->setIsRestoring(true);
        co_await settle();
        EXPECT_FALSE(panel().submenuPanel());
        // A disabled row opens nothing, and leaving it does nothing.
        co_await pointerTo(centreOf(*row(1)));
        EXPECT_FALSE(panel().submenuPanel());
        co_await pointerTo(panelPadding());
        EXPECT_FALSE(panel().hasPendingSubmenuDismissal());

        restorer->setIsRestoring(false);
        co_await settle();
        co_await pointerTo(centreOf(*row(1)));
        CO_ASSERT_TRUE(panel().submenuPanel());
        // The profile whose submenu is open goes away.
        auto profiles = store->profiles();
        profiles.pop_back();
        store->setProfiles(profiles, false);
        co_await settle();
        EXPECT_FALSE(panel().submenuPanel());
        EXPECT_EQ(view()->profileRows().size(), 1u);
    });
}

TEST_F(DeskloomMenuBarSubmenu, ScrollingOrACommandRowClosesOnlyTheSubmenu) {
    run([&]() -> Task<void> {
        setProfiles({"One", "Two"});
        co_await openPanel();
        co_await pointerTo(centreOf(*row(0)));
        CO_ASSERT_TRUE(panel().submenuPanel());
        machine->input().scroll(0, -1);
        co_await settle();
        EXPECT_FALSE(panel().submenuPanel());
        EXPECT_TRUE(panelShown());

        co_await pointerTo(centreOf(*row(1)));
        CO_ASSERT_TRUE(panel().submenuPanel());
        co_await pointerTo(centreOf(*view()->commandRows().front()));
        EXPECT_FALSE(panel().submenuPanel());
        EXPECT_TRUE(panelShown());

        // Hiding the panel with a submenu open removes it and the highlight.
        co_await pointerTo(centreOf(*row(0)));
        auto submenu = panel().submenuPanel();
        CO_ASSERT_TRUE(submenu);
        controller->panel()->orderOut(nullptr);
        EXPECT_FALSE(submenu->isVisible());
        EXPECT_FALSE(row(0)->isHovered());
        EXPECT_FALSE(panel().hasPendingSubmenuDismissal());
    });
}

} // namespace DeskloomMenuBarSubmenuTests
