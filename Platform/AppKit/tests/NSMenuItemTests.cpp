/*
 * Checks that a menu item sends its action to its target with itself as the sender, that it holds
 * this target only weakly, and that a menu keeps its items in order with their submenus. The
 * action tests register a method for a selector on a small recording class, give that selector to
 * an item, and look at the senders the class has collected.
 */
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"

#include <gtest/gtest.h>

namespace NSMenuItemTests {

namespace {

class Controller final : public NSObject {
public:
    std::vector<std::shared_ptr<NSObject>> senders;
};

// The static initialiser runs once per process, so the method is registered a single time however
// many tests ask for the selector, and before an item can be built with it.
SEL openSelector() {
    static SEL selector = [] {
        SEL registered = sel_registerName("openSomething:");
        NSTargetAction::addMethod<Controller>(registered,
                                              [](Controller& controller, const std::shared_ptr<NSObject>& sender) {
                                                  controller.senders.push_back(sender);
                                              });
        return registered;
    }();
    return selector;
}

} // namespace

TEST(NSMenuItem, ChoosingSendsTheActionToTheTargetWithTheItemAsSender) {
    auto controller = std::make_shared<Controller>();
    auto item = NSMenuItem::initWithTitle("Open…", openSelector(), "o");
    item->setTarget(controller);
    EXPECT_EQ(item->title(), "Open…");
    EXPECT_EQ(item->keyEquivalent(), "o");
    EXPECT_TRUE(item->performAction());
    ASSERT_EQ(controller->senders.size(), 1u);
    EXPECT_EQ(controller->senders[0], item);

    // A disabled item and an enabled one whose target has no method for the action both report
    // false. The count that is still 1 at the end shows that neither reached the controller.
    item->setEnabled(false);
    EXPECT_FALSE(item->performAction());
    item->setEnabled(true);
    item->setAction(sel_registerName("somethingNobodyAnswers:"));
    EXPECT_FALSE(item->performAction());
    EXPECT_EQ(controller->senders.size(), 1u);
}

TEST(NSMenuItem, HoldsItsTargetWeakly) {
    auto item = NSMenuItem::initWithTitle("Open…", openSelector(), "");
    {
        // This scope holds the only strong reference to the controller, so leaving it must clear
        // the item's target.
        auto controller = std::make_shared<Controller>();
        item->setTarget(controller);
        EXPECT_EQ(item->target(), controller);
    }
    EXPECT_EQ(item->target(), nullptr);
    EXPECT_FALSE(item->performAction());
}

TEST(NSMenu, HoldsItemsInOrderWithTheirSubmenus) {
    auto menu = NSMenu::initWithTitle("Main");
    auto file = NSMenuItem::initWithTitle("File", nullptr, "");
    auto edit = NSMenuItem::initWithTitle("Edit", nullptr, "");
    menu->addItem(edit);
    menu->insertItem(file, 0);
    // Index 99 is past the end, yet the item is still added. Together with File inserted before
    // Edit this makes three items, so index 3 is the first to give null.
    menu->insertItem(NSMenuItem::initWithTitle("Last", nullptr, ""), 99);
    EXPECT_EQ(menu->numberOfItems(), 3);
    EXPECT_EQ(menu->itemAtIndex(0), file);
    EXPECT_EQ(menu->itemAtIndex(3), nullptr);
    EXPECT_TRUE(menu->autoenablesItems());

    auto fileMenu = NSMenu::initWithTitle("File");
    menu->setSubmenu(fileMenu, file);
    EXPECT_TRUE(file->hasSubmenu());
    EXPECT_EQ(file->submenu(), fileMenu);
    EXPECT_EQ(fileMenu->supermenu(), menu);
    menu->removeItem(edit);
    EXPECT_EQ(menu->numberOfItems(), 2);

    // Key equivalents are Command ones until told otherwise, and may be localised until told otherwise.
    EXPECT_EQ(edit->keyEquivalentModifierMask(), NSEventModifierFlagCommand);
    EXPECT_TRUE(edit->allowsAutomaticKeyEquivalentLocalization());
}

} // namespace NSMenuItemTests
