#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace NSEventTests {

namespace {

// The editor's window, and one of ours in front of its right part; events reach the monitors once the main
// queue is drained.
class NSEventTest : public TestSupport::InstalledWorld {
protected:
    NSEventTest() : InstalledWorld(TestSupport::editorWorld) {
        ours = machine->createWindow(machine->hostPID(),
                                     Simulator::WindowSpec::titled("Ours", CGRectMake(400, 200, 300, 300)));
    }
    ~NSEventTest() override {
        for (const auto& monitor : monitors) {
            NSEvent::removeMonitor(monitor);
        }
    }

    std::shared_ptr<NSObject> keep(std::shared_ptr<NSObject> monitor) {
        monitors.push_back(monitor);
        return monitor;
    }

    Simulator::WindowID ours = 0;
    std::vector<std::shared_ptr<NSObject>> monitors;
};

} // namespace

TEST_F(NSEventTest, LocalMonitorsSeeOurEventsAndGlobalOnesTheOthers) {
    std::vector<std::shared_ptr<NSEvent>> local;
    std::vector<std::shared_ptr<NSEvent>> global;
    keep(NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskAny, [&](const std::shared_ptr<NSEvent>& event) {
        local.push_back(event);
        return event;
    }));
    keep(NSEvent::addGlobalMonitorForEventsMatchingMask(
        NSEventMaskLeftMouseDown, [&](const std::shared_ptr<NSEvent>& event) { global.push_back(event); }));

    clickAt(450, 250); // in our window
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local[0]->type(), NSEventTypeMouseMoved);
    EXPECT_EQ(local[1]->type(), NSEventTypeLeftMouseDown);
    EXPECT_EQ(local[2]->type(), NSEventTypeLeftMouseUp);
    // Screen coordinates: y grows upwards from the bottom of the first screen.
    EXPECT_EQ(local[1]->locationInWindow(), CGPointMake(450, 650));
    EXPECT_EQ(local[1]->windowNumber(), ours);
    EXPECT_TRUE(global.empty());

    clickAt(200, 200); // in the editor's window: only the press matches the global mask
    EXPECT_EQ(local.size(), 3u);
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0]->type(), NSEventTypeLeftMouseDown);
    EXPECT_EQ(global[0]->locationInWindow(), CGPointMake(200, 700));
}

TEST_F(NSEventTest, LocalMonitorsChainAndMaySwallowAnEvent) {
    std::vector<NSEventType> later;
    keep(NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskAny, [](const std::shared_ptr<NSEvent>& event) {
        if (event->type() == NSEventTypeLeftMouseUp) {
            return std::shared_ptr<NSEvent>();
        }
        if (event->type() == NSEventTypeLeftMouseDown) {
            auto fields = NSEvent::Fields{};
            fields.type = NSEventTypeRightMouseDown;
            return std::make_shared<NSEvent>(fields);
        }
        return event;
    }));
    keep(NSEvent::addLocalMonitorForEventsMatchingMask(
        NSEventMaskAny, [&](const std::shared_ptr<NSEvent>& event) {
            later.push_back(event->type());
            return event;
        }));
    clickAt(450, 250);
    // The move passes unchanged, the press is replaced, the release swallowed.
    EXPECT_EQ(later, (std::vector<NSEventType>{NSEventTypeMouseMoved, NSEventTypeRightMouseDown}));
}

TEST_F(NSEventTest, ARemovedMonitorHearsNothingMore) {
    int heard = 0;
    auto monitor = NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMaskAny,
                                                                  [&](const std::shared_ptr<NSEvent>&) { ++heard; });
    EXPECT_EQ(machine->input().observerCount(), 1u);
    clickAt(200, 200);
    EXPECT_EQ(heard, 3);
    // Events already on their way when the monitor goes are not delivered either.
    machine->input().click(CGPointMake(210, 210));
    NSEvent::removeMonitor(monitor);
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(heard, 3);
    // With no monitor left nothing listens to the device.
    EXPECT_EQ(machine->input().observerCount(), 0u);
    EXPECT_EQ(NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMaskAny, nullptr), nullptr);
}

TEST_F(NSEventTest, MouseLocationAndButtonsAreTheDevicesStateNow) {
    machine->input().movePointer(CGPointMake(10, 890));
    machine->input().pressMouseButton(1);
    EXPECT_EQ(NSEvent::mouseLocation(), CGPointMake(10, 10));
    EXPECT_EQ(NSEvent::pressedMouseButtons(), 2u);
    machine->input().releaseMouseButton(1);
    EXPECT_EQ(NSEvent::pressedMouseButtons(), 0u);
}

TEST_F(NSEventTest, KeysTypedReachTheFrontApplicationsMonitorsWithTheirCodeAndModifiers) {
    std::vector<std::shared_ptr<NSEvent>> global;
    keep(NSEvent::addGlobalMonitorForEventsMatchingMask(
        NSEventMaskKeyDown, [&](const std::shared_ptr<NSEvent>& event) { global.push_back(event); }));
    machine->keyboard().typeKey(0, NSEventModifierFlagCommand | NSEventModifierFlagShift);
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(global.size(), 1u); // the key up is not in the mask
    EXPECT_EQ(global[0]->type(), NSEventTypeKeyDown);
    EXPECT_EQ(global[0]->keyCode(), 0);
    EXPECT_EQ(global[0]->modifierFlags(), NSEventModifierFlagCommand | NSEventModifierFlagShift);
}

} // namespace NSEventTests
