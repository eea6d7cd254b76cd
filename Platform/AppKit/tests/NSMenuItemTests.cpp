#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"

#include <gtest/gtest.h>

namespace NSMenuItemTests {

namespace {

class Controller final : public NSObject {
public:
    std::vector<std::shared_ptr<NSObject>> senders;
};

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
        auto controller = std::make_shared<Controller>();
        item->setTarget(controller);
        EXPECT_EQ(item->target(), controller);
    }
    EXPECT_EQ(item->target(), nullptr);
    EXPECT_FALSE(item->performAction());
}

} // namespace NSMenuItemTests
