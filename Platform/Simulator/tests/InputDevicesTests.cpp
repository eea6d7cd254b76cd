#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace InputDevicesTests {

using namespace Simulator;

namespace {

class InputDevicesTest : public ::testing::Test {
protected:
    InputDevicesTest() {
        World::load(*machine, nlohmann::json::parse(R"({
          "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}],
          "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor",
                            "windows": [{"title": "Doc", "frame": [[100, 100], [600, 400]], "display": 1}]}]
        })"));
        editor = *machine->processForBundleIdentifier("com.example.editor");
        document = machine->windowsInSpaces({machine->activeSpace()}, editor, false).front();
        // Ours overlaps the document's right part, in front of it.
        ours = machine->createWindow(machine->hostPID(), WindowSpec::titled("Ours", CGRectMake(600, 200, 300, 300)));
        token = machine->input().addObserver([this](const InputEvent& event) { events.push_back(event); });
    }
    ~InputDevicesTest() override { machine->input().removeObserver(token); }

    std::shared_ptr<Machine> machine = Machine::make();
    PID editor = 0;
    WindowID document = 0;
    WindowID ours = 0;
    std::uint64_t token = 0;
    std::vector<InputEvent> events;
};

} // namespace

TEST_F(InputDevicesTest, SendsEventsToTheOwnerOfTheFrontWindowUnderThePointer) {
    machine->input().click(CGPointMake(200, 200));
    // The click brought the editor's window to the front; ours goes back in front of it.
    machine->bringWindowToFront(ours);
    machine->input().click(CGPointMake(650, 250)); // where both windows are: ours is in front
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, InputEventType::mouseMoved);
    EXPECT_EQ(events[1].type, InputEventType::leftMouseDown);
    EXPECT_EQ(events[2].type, InputEventType::leftMouseUp);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].targetPID, editor) << i;
        EXPECT_EQ(events[i].window, document) << i;
        EXPECT_EQ(events[i + 3].targetPID, machine->hostPID()) << i;
        EXPECT_EQ(events[i + 3].window, ours) << i;
    }
    EXPECT_EQ(events[4].location, CGPointMake(650, 250));
    EXPECT_LT(events[0].eventNumber, events[5].eventNumber);

    // A fully transparent window lets the click through; a minimised one is not there.
    machine->setWindowAlpha(ours, 0);
    machine->input().click(CGPointMake(650, 250));
    EXPECT_EQ(events.back().targetPID, editor);
    machine->setWindowMinimized(document, true);
    machine->input().click(CGPointMake(650, 250));
    EXPECT_NE(events.back().targetPID, editor);
}

// As on a Mac: a press on another application's window brings that window to the very front and its application
// forward; a drag that starts in its title band moves it with the pointer, one that starts lower does not.
TEST_F(InputDevicesTest, APressOnAnotherApplicationsWindowActivatesItAndItsTitleBandDragsIt) {
    auto second = machine->createWindow(editor, WindowSpec::titled("Second", CGRectMake(150, 550, 400, 300)));
    auto other = machine->createWindow(machine->launchApplicationNow("com.apple.finder"),
                                       WindowSpec::titled("Downloads", CGRectMake(900, 100, 400, 300)));
    machine->activateApplication(machine->hostPID());
    auto frontOf = [&](WindowID a, WindowID b) {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.id == a || window.id == b) {
                return window.id == a;
            }
        }
        return false;
    };
    // The document's body: forward, not moved.
    auto bounds = machine->window(document)->bounds;
    machine->input().movePointer(CGPointMake(200, 300));
    machine->input().pressMouseButton();
    machine->input().movePointer(CGPointMake(260, 340));
    machine->input().releaseMouseButton();
    EXPECT_EQ(machine->frontmostApplication(), editor);
    EXPECT_TRUE(frontOf(document, second));
    EXPECT_TRUE(frontOf(document, ours));
    EXPECT_EQ(machine->window(document)->bounds, bounds);

    // The second window's title band, 10 points below its top: it follows the pointer, then stays.
    machine->input().movePointer(CGPointMake(300, 560));
    machine->input().pressMouseButton();
    EXPECT_TRUE(frontOf(second, document));
    machine->input().movePointer(CGPointMake(350, 400));
    machine->input().movePointer(CGPointMake(420, 380));
    EXPECT_EQ(machine->window(second)->bounds, CGRectMake(270, 370, 400, 300));
    machine->input().releaseMouseButton();
    machine->input().movePointer(CGPointMake(600, 600));
    EXPECT_EQ(machine->window(second)->bounds, CGRectMake(270, 370, 400, 300));

    // Another application's window: that application comes forward.
    machine->input().click(CGPointMake(1000, 200));
    EXPECT_EQ(machine->frontmostApplication(), machine->window(other)->owner);
    // This program's own window answers for itself: no activation from the machine.
    machine->input().click(CGPointMake(800, 300));
    EXPECT_EQ(machine->frontmostApplication(), machine->window(other)->owner);
}

TEST_F(InputDevicesTest, ADragAndItsReleaseGoWhereThePressWent) {
    machine->input().movePointer(CGPointMake(200, 200));
    machine->input().pressMouseButton(1);
    EXPECT_EQ(machine->input().pressedMouseButtons(), 2u);
    machine->input().movePointer(CGPointMake(700, 300)); // over our window now
    machine->input().releaseMouseButton(1);
    EXPECT_EQ(machine->input().pressedMouseButtons(), 0u);
    machine->input().movePointer(CGPointMake(710, 300));
    machine->input().scroll(0, -3);

    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[1].type, InputEventType::rightMouseDown);
    EXPECT_EQ(events[2].type, InputEventType::rightMouseDragged);
    EXPECT_EQ(events[2].buttonNumber, 1);
    EXPECT_EQ(events[2].targetPID, editor);
    EXPECT_EQ(events[3].type, InputEventType::rightMouseUp);
    EXPECT_EQ(events[3].targetPID, editor);
    EXPECT_EQ(events[4].type, InputEventType::mouseMoved);
    EXPECT_EQ(events[4].targetPID, machine->hostPID());
    EXPECT_EQ(events[5].type, InputEventType::scrollWheel);
    EXPECT_EQ(events[5].scrollingDeltaY, -3);
    EXPECT_EQ(machine->input().pointerLocation(), CGPointMake(710, 300));
}

TEST_F(InputDevicesTest, ButtonsCombineAndARemovedObserverHearsNothing) {
    machine->input().pressMouseButton(0);
    machine->input().pressMouseButton(1);
    EXPECT_EQ(machine->input().pressedMouseButtons(), 3u);
    machine->input().movePointer(CGPointMake(5, 5));
    EXPECT_EQ(events.back().type, InputEventType::leftMouseDragged); // the lowest button held
    machine->input().releaseMouseButton(0);
    machine->input().releaseMouseButton(1);
    machine->input().pressMouseButton(40); // no such button
    EXPECT_EQ(machine->input().pressedMouseButtons(), 0u);

    auto heard = events.size();
    machine->input().removeObserver(token);
    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(events.size(), heard);
}

TEST_F(InputDevicesTest, PointerEventsCarryTheModifierKeysHeldDown) {
    const auto pointerFlags = [this] {
        std::vector<std::uint64_t> flags;
        for (const auto& event : events) {
            if (event.type != InputEventType::keyDown && event.type != InputEventType::keyUp) {
                flags.push_back(event.modifierFlags);
            }
        }
        events.clear();
        return flags;
    };
    constexpr std::uint16_t control = 0x3B;
    constexpr std::uint64_t controlFlag = 0x40000;
    machine->keyboard().pressKey(control, controlFlag);
    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(pointerFlags(), (std::vector<std::uint64_t>{controlFlag, controlFlag, controlFlag}));
    machine->keyboard().releaseKey(control);
    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(pointerFlags(), (std::vector<std::uint64_t>{0, 0}));
    // A key that is no modifier, even typed with one, leaves nothing held.
    machine->keyboard().pressKey(0, controlFlag);
    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(pointerFlags(), (std::vector<std::uint64_t>{0, 0}));
    machine->keyboard().releaseKey(0);
}

} // namespace InputDevicesTests
