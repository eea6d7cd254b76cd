#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

namespace NSMenuTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class Chooser final : public NSObject {
public:
    std::vector<std::string> chosen;
};

const bool chooserRegistered = [] {
    NSTargetAction::addMethod<Chooser>(sel_registerName("choose:"),
                                       [](Chooser& chooser, const std::shared_ptr<NSObject>& sender) {
                                           chooser.chosen.push_back(
                                               std::dynamic_pointer_cast<NSMenuItem>(sender)->title());
                                       });
    return true;
}();

class NSMenuTest : public ViewTest {
protected:
    NSMenuTest() {
        (void)chooserRegistered;
        menu = NSMenu::initWithTitle("Context");
        for (const char* title : {"First", "Second", "Third"}) {
            auto item = NSMenuItem::initWithTitle(title, sel_registerName("choose:"), "");
            item->setTarget(chooser);
            menu->addItem(item);
        }
        menu->itemAtIndex(1)->setEnabled(false);
    }

    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
    std::shared_ptr<NSMenu> menu;
};

TEST_F(NSMenuTest, AScriptChoosesOrDismissesAndRecordsWhereTheMenuOpened) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation scripted;
        scripted->chooseNextMenuItem("Third");
        scripted->chooseNextMenuItem("Second"); // disabled: the menu is dismissed
        scripted->chooseNextMenuItem("");
        auto chosen = co_await menu->popUpMenuAtScreenLocation(CGPointMake(100, 500));
        CO_ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->title(), "Third");
        EXPECT_EQ(co_await menu->popUpMenuAtScreenLocation(CGPointMake(100, 500)), nullptr);
        EXPECT_EQ(co_await menu->popUpMenuAtScreenLocation(CGPointMake(100, 500)), nullptr);
        EXPECT_EQ(chooser->chosen, std::vector<std::string>{"Third"});
        CO_ASSERT_EQ(scripted->menus().size(), 3u);
        EXPECT_EQ(scripted->menus()[0].location, CGPointMake(100, 500));
        EXPECT_EQ(scripted->menus()[0].chosen, menu->itemAtIndex(2));
        EXPECT_FALSE(menu->isTracking());
    });
}

TEST_F(NSMenuTest, TheKeyboardMovesOverEnabledItemsAndReturnChoosesEscapeDismisses) {
    run([&]() -> Task<void> {
        auto opened = Concurrency::spawn(Concurrency::MainActor::shared(),
                                         [&]() -> Task<std::shared_ptr<NSMenuItem>> {
                                             co_return co_await menu->popUpMenuAtScreenLocation(CGPointMake(100, 500));
                                         });
        co_await settle();
        CO_ASSERT_TRUE(menu->isTracking());
        // The menu's window takes the keys though this program is not in front.
        EXPECT_TRUE(menu->trackingWindow()->isKeyWindow());
        co_await type(125); // down: First
        co_await type(125); // down: Third (Second is disabled)
        EXPECT_EQ(menu->highlightedItem(), menu->itemAtIndex(2));
        co_await type(36);
        auto chosen = co_await opened.value();
        EXPECT_EQ(chosen, menu->itemAtIndex(2));
        EXPECT_EQ(chooser->chosen, std::vector<std::string>{"Third"});

        auto dismissed = Concurrency::spawn(Concurrency::MainActor::shared(),
                                            [&]() -> Task<std::shared_ptr<NSMenuItem>> {
                                                co_return co_await menu->popUpMenuAtScreenLocation(CGPointMake(100, 500));
                                            });
        co_await settle();
        co_await type(53);
        EXPECT_EQ(co_await dismissed.value(), nullptr);
        EXPECT_EQ(chooser->chosen.size(), 1u);
    });
}

TEST_F(NSMenuTest, TheMainMenusKeyEquivalentsSendTheirActions) {
    run([&]() -> Task<void> {
        auto mainMenu = NSMenu::initWithTitle("Main");
        auto file = NSMenuItem::initWithTitle("File", nullptr, "");
        auto fileMenu = NSMenu::initWithTitle("File");
        auto save = NSMenuItem::initWithTitle("Save", sel_registerName("choose:"), "s");
        save->setTarget(chooser);
        auto saveAll = NSMenuItem::initWithTitle("Save All", sel_registerName("choose:"), "S");
        saveAll->setTarget(chooser);
        fileMenu->addItem(save);
        fileMenu->addItem(saveAll);
        mainMenu->addItem(file);
        mainMenu->setSubmenu(fileMenu, file);
        NSApplication::shared().setMainMenu(mainMenu);
        auto window = NSWindow::make(CGRectMake(100, 100, 300, 200), NSWindowStyleMaskTitled);
        NSApplication::shared().activate();
        window->makeKeyAndOrderFront();
        co_await type(1, NSEventModifierFlagCommand);
        co_await type(1, NSEventModifierFlagCommand | NSEventModifierFlagShift);
        co_await type(1);
        EXPECT_EQ(chooser->chosen, (std::vector<std::string>{"Save", "Save All"}));
        NSApplication::shared().setMainMenu(nullptr);
    });
}

} // namespace NSMenuTests
