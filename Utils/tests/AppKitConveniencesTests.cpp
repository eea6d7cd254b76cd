#include "Platform/TestSupport/InstalledWorld.hpp"
#include "Utils/AppKit/NSEvent+MouseButtons.hpp"
#include "Utils/AppKit/NSMenuItem+Handler.hpp"
#include "Utils/AppKit/NSScreen+Mouse.hpp"

#include <gtest/gtest.h>

#include <any>
#include <vector>

namespace AppKitConveniencesTests {

TEST(NSMenuItemHandler, ChoosingTheItemRunsItsHandlerWithTheItemAsSender) {
    std::vector<std::shared_ptr<NSObject>> senders;
    auto item = Utils::initWithHandler("Create Workspace...", "",
                                       [&](const std::shared_ptr<NSObject>& sender) { senders.push_back(sender); });
    EXPECT_EQ(item->title(), "Create Workspace...");
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_STREQ(sel_getName(item->action()), "_handleAction:");
    EXPECT_EQ(item->target(), item);
    EXPECT_TRUE(Utils::handler(*item));

    EXPECT_TRUE(item->performAction());
    EXPECT_TRUE(item->performAction());
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[0], item);
    EXPECT_EQ(senders[1], item);
}

TEST(NSMenuItemHandler, AnItemWithoutAHandlerDoesNothing) {
    int runs = 0;
    auto removed = Utils::initWithHandler("Manage Workspaces...", "", [&](const auto&) { ++runs; });
    removed->setAssociatedObject(Utils::menuItemHandlerKey(), nullptr);
    auto replaced = Utils::initWithHandler("Manage Workspaces...", "", [&](const auto&) { ++runs; });
    replaced->setAssociatedObject(Utils::menuItemHandlerKey(), std::make_shared<std::any>(42));
    auto empty = Utils::initWithHandler("Manage Workspaces...", "", nullptr);
    for (const auto& item : {removed, replaced, empty}) {
        EXPECT_FALSE(Utils::handler(*item));
        item->performAction();
    }
    EXPECT_EQ(runs, 0);
}

namespace {

// Two displays: the built-in one at the origin, a second one to its left and lower, leaving a gap above.
class PointerOnScreens : public TestSupport::InstalledWorld {
protected:
    PointerOnScreens()
        : InstalledWorld(R"({"displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]},
                                           {"id": 2, "frame": [[-1920, 300], [1920, 1080]]}]})") {}

    // A point in screen coordinates (y up from the bottom of the first screen).
    void pointAt(CGFloat x, CGFloat y) { machine->input().movePointer(CGPointMake(x, 900 - y)); }
};

} // namespace

using NSScreenWithMouse = PointerOnScreens;

TEST_F(NSScreenWithMouse, FindsTheScreenWhoseFrameHoldsThePointer) {
    auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 2u);
    struct Case {
        const char* what;
        CGPoint point;
        std::shared_ptr<NSScreen> expected;
    };
    const Case cases[] = {
        {"inside the first", {700, 400}, screens[0]},
        {"its bottom-left corner", {0, 0}, screens[0]},
        {"its top edge", {700, 900}, nullptr},
        {"its right edge", {1440, 400}, nullptr},
        {"inside the second", {-10, -100}, screens[1]},
        {"the gap above the first", {100, 950}, nullptr},
    };
    for (const auto& test : cases) {
        pointAt(test.point.x, test.point.y);
        EXPECT_EQ(Utils::screenWithMouse(), test.expected) << test.what;
    }
}

using NSEventMouseButtons = PointerOnScreens;

TEST_F(NSEventMouseButtons, ReadTheButtonsHeldNow) {
    EXPECT_FALSE(Utils::isLeftMouseButtonDown());
    machine->input().pressMouseButton(0);
    EXPECT_TRUE(Utils::isLeftMouseButtonDown());
    EXPECT_FALSE(Utils::isRightMouseButtonDown());
    machine->input().pressMouseButton(1);
    machine->input().pressMouseButton(2);
    EXPECT_TRUE(Utils::isRightMouseButtonDown());
    machine->input().releaseMouseButton(0);
    machine->input().releaseMouseButton(1);
    EXPECT_FALSE(Utils::isLeftMouseButtonDown());
    EXPECT_FALSE(Utils::isRightMouseButtonDown());
}

} // namespace AppKitConveniencesTests
