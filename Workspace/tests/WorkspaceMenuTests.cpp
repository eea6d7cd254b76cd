/*
 * Checks the workspace section that the controller adds to a status menu: its titles, its actions
 * and when Restore is enabled. Profiles are built with onDesktops, the menu is flattened to
 * strings with titlesOf, and items are triggered through performAction. The effects are then read
 * from the fixture's hooks, its restored list and its alert texts. Items are addressed by index,
 * so the order in which the section is built is part of what the tests fix.
 */
#include "Platform/AppKit/NSMenu.hpp"
#include "Workspace/tests/ControllerTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceMenuTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;
using Strings = std::vector<std::string>;

// A profile with a desktop per entry on DISPLAY-A: true for one holding a layout, and full-screen desktops
// after.
WorkspaceProfile onDesktops(const std::string& name, std::vector<bool> layouts, int fullScreenLayouts = 0) {
    // Desktops are added in list order, ordinary ones before full-screen ones. The order matters
    // because a title numbers desktops by position.
    auto profile = WorkspaceTesting::emptyProfile(name);
    for (bool layout : layouts) {
        addStashDesktop(profile, "DISPLAY-A", false, layout ? std::optional<std::size_t>(1) : std::nullopt);
    }
    for (int index = 0; index < fullScreenLayouts; ++index) {
        addStashDesktop(profile, "DISPLAY-A", true, 1);
    }
    return profile;
}

// Separators become "---", so one comparison of lists covers the titles, their order and where the
// dividers stand.
Strings titlesOf(const NSMenu& menu) {
    Strings titles;
    for (const auto& item : menu.itemArray()) {
        titles.push_back(item->isSeparatorItem() ? "---" : item->title());
    }
    return titles;
}

using WorkspaceMenu = ControllerMac;

TEST_F(WorkspaceMenu, ProfilesSharingANameAreToldApartByTheirDesktops) {
    // The suffix names the positions, from 1, of the desktops holding a layout: {true, false,
    // true} gives 1/3 and {false, true} gives 2. A lone full-screen desktop gives "Full Screen",
    // and {false} has no layout to name, so it stays plain.
    std::vector<WorkspaceProfile> profiles{
        onDesktops("Work", {true, false, true}),
        onDesktops("Work", {}, 1),
        onDesktops("Work", {false}),
        onDesktops("", {true}),
        onDesktops("", {false, true}),
        onDesktops("Home", {true, true}),
    };
    // Counts are keyed by the stored name, so unnamed profiles are counted under the empty string
    // and not under the title shown for them. Home occurs once and gets no suffix, although it has
    // two layouts.
    std::map<std::string, int> counts{{"Work", 3}, {"", 2}, {"Home", 1}};
    Strings expected{"Work - Desktop 1/3",
                     "Work - Full Screen",
                     "Work",
                     "Untitled Workspace - Desktop 1",
                     "Untitled Workspace - Desktop 2",
                     "Home"};
    for (std::size_t index = 0; index < profiles.size(); ++index) {
        EXPECT_EQ(Workspace::WorkspaceController::profileMenuTitle(profiles[index], counts), expected[index]);
    }
    // Without counts every profile keeps its plain name.
    EXPECT_EQ(Workspace::WorkspaceController::profileMenuTitle(profiles[0], {}), "Work");
}

TEST_F(WorkspaceMenu, TheSectionListsEveryProfileWithItsActions) {
    auto work = onDesktops("Work", {true});
    work.sfsymbol = "star.fill";
    auto home = onDesktops("Home", {true});
    // No image can be found for this symbol name; the item must still be listed, just without an
    // image.
    home.sfsymbol = "no.such.symbol";
    store->setProfiles({work, home});
    auto menu = NSMenu::initWithTitle("Status");
    controller->buildWorkspaceMenu(*menu);

    // The fixed entries take indexes 0 to 3 and the profiles follow from 4 in store order. The
    // indexes used below rest on this.
    EXPECT_EQ(titlesOf(*menu),
              (Strings{"Workspace", "Create Workspace...", "Manage Workspaces...", "---", "Work", "Home"}));
    auto items = menu->itemArray();
    EXPECT_TRUE(items[0]->isSectionHeader());
    EXPECT_NE(items[1]->image(), nullptr);
    EXPECT_NE(items[2]->image(), nullptr);
    EXPECT_NE(items[4]->image(), nullptr);
    EXPECT_EQ(items[5]->image(), nullptr);
    auto submenu = items[4]->submenu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(submenu->title(), "Work");
    // With automatic enabling on, AppKit would work out the enabled state itself and override what
    // the builder set on Restore.
    EXPECT_FALSE(submenu->autoenablesItems());
    EXPECT_EQ(titlesOf(*submenu), (Strings{"Restore", "---", "Manage...", "Delete..."}));
    EXPECT_TRUE(submenu->itemAtIndex(0)->isEnabled());

    // Three actions run before the hooks are read once, so the check also covers their order.
    // "show default" comes from the general item, "show Work" from the profile's own.
    EXPECT_TRUE(items[2]->performAction());
    EXPECT_TRUE(submenu->itemAtIndex(2)->performAction());
    EXPECT_TRUE(submenu->itemAtIndex(3)->performAction());
    EXPECT_EQ(hooks.take(), (Strings{"show default", "show Work", "delete Work"}));

    EXPECT_TRUE(submenu->itemAtIndex(0)->performAction());
    // The restore runs as a task, so time has to pass before its result can be read.
    TestRuntime::run([]() -> Task<void> { co_await advance(1); });
    EXPECT_EQ(restored, Strings{"Work"});

    // The create panel's failure is shown; its success needs nothing.
    EXPECT_TRUE(items[1]->performAction());
    EXPECT_EQ(hooks.take(), Strings{"create"});
    // Both outcomes go through the same completion. The single alert expected below proves that
    // the saved one added none.
    hooks.createCompletion(WorkspaceCUResult::saved(work));
    hooks.createCompletion(WorkspaceCUResult::failed("The workspace could not be saved."));
    // Runs what the completions left queued on the main actor before the alerts are read.
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(alertTexts(), Strings{"The workspace could not be saved."});
}

TEST_F(WorkspaceMenu, RestoreIsDisabledWhileARestoreRuns) {
    store->setProfiles({onDesktops("Work", {true}), onDesktops("Home", {true})});
    TestRuntime::run([&]() -> Task<void> {
        // The hold lasts 5 and the menu is built after 1, so the restorer is busy at that moment.
        auto busy = holdRestorer(store->restorer(), 5);
        co_await advance(1);
        auto menu = NSMenu::initWithTitle("Status");
        controller->buildWorkspaceMenu(*menu);
        // Indexes 4 and 5 are the two profiles, and item 0 of each submenu is Restore. A restore
        // of any profile therefore blocks both.
        for (auto index : {4, 5}) {
            EXPECT_FALSE(menu->itemAtIndex(index)->submenu()->itemAtIndex(0)->isEnabled());
        }
        // Waits for the hold to end, so that it does not run on past this test.
        co_await busy.value();
    });
}

TEST_F(WorkspaceMenu, WithoutAStoreNothingIsAdded) {
    auto other = makeStore(makeTestFolder("other").appendingPathComponent("stash.json"));
    auto orphan = Workspace::WorkspaceController::make(other, monitor);
    auto profile = onDesktops("Work", {true});
    // The controller must not keep its store alive: once this reference is dropped it finds no
    // store, and the calls below have to cope with that.
    other.reset();
    auto menu = NSMenu::initWithTitle("Status");
    orphan->buildWorkspaceMenu(*menu);
    orphan->addWorkspaceActionItems(profile, *menu);
    orphan->makeManageWorkspacesItem(*menu);
    EXPECT_EQ(menu->numberOfItems(), 0);
    orphan->showCreateWorkspace();
    // Asking for the create panel without a store must not reach the hook that would show it.
    EXPECT_TRUE(hooks.take().empty());
}

} // namespace WorkspaceMenuTests
