/*
 * Exercises the one event tap that mouse session handlers share, against a simulated Mac. Handlers
 * are made first, the simulation settles so that the tap is in place, and then pointer input is
 * driven through it. The tests compare what the handlers logged with what was finally received,
 * and also read the tracked pointer location and the tap's start and stop. A handler lives as long
 * as its returned pointer, so resetting that pointer is how a test unregisters it.
 */
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/MouseSession/CGEventPhysicalMouseLocation.hpp"
#include "KeyboardShortcuts/MouseSession/MouseSessionEventTapManager.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"

#include <atomic>

namespace MouseSessionEventTapManagerTests {

namespace KS = KeyboardShortcuts;
using namespace ShortcutTestSupport;
using Decision = KS::EventTapDecision;
namespace Location = KS::CGEventPhysicalMouseLocation;

namespace {

class MouseSessionEventTapManager : public SimulatedMac {
protected:
    // The KS:: prefix is needed because the fixture has the same name as the manager and would
    // hide it here.
    std::shared_ptr<KS::MouseSessionEventTapManager> manager = KS::MouseSessionEventTapManager::shared();
};

Decision passing(CGEventTapProxy, CGEventType, const CGEventRef&) {
    return Decision::pass();
}

} // namespace

TEST_F(MouseSessionEventTapManager, SeesMouseEventsBeforeATailTapAndMayDropThem) {
    // Declared before the handlers, so it is destroyed after them; their callbacks hold a
    // reference to it.
    Log log;
    std::atomic<bool> dropping{false};
    auto tail = KS::CGEventDefaultTapHandler::make(kCGEventLeftMouseDown,
                                                   KS::CGEventDefaultTapHandler::Priority::normal,
                                                   std::nullopt, [&log](CGEventType, const CGEventRef&) {
                                                       log.add("default tap");
                                                       return Decision::pass();
                                                   });
    // Made after the default tap yet expected at index 0, which shows that head insertion, not
    // creation order, decides who sees an event first.
    auto head = KS::MouseSessionEventTapHandler::make(
        kCGEventLeftMouseDown, [&log, &dropping](CGEventTapProxy proxy, CGEventType, const CGEventRef&) {
            log.add(proxy ? "mouse session" : "no proxy");
            return dropping ? Decision::drop() : Decision::pass();
        });
    settle();
    auto taps = machine->eventTaps().taps();
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0].spec.placement, Simulator::EventTapPlacement::headInsert);
    // 0xFE sets bits 1 to 7, the event types from left mouse down (1) to right mouse dragged (7),
    // although the handler asked only for type 1.
    EXPECT_EQ(taps[0].spec.mask, 0xFEu);

    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"mouse session", "default tap"}));
    EXPECT_EQ(received.take(), (std::vector<std::string>{"pointer 5", "pointer 1", "pointer 2"}));
    dropping = true;
    machine->input().click(CGPointMake(200, 200));
    EXPECT_EQ(log.take(), std::vector<std::string>{"mouse session"});
    // The pointer is already at (200, 200), so no move (5) comes this time. The press (1) is
    // dropped before the default tap sees it, while the release (2) has no handler and passes.
    EXPECT_EQ(received.take(), std::vector<std::string>{"pointer 2"});
}

TEST_F(MouseSessionEventTapManager, TheTapsEventSetIsFixed) {
    Log log;
    auto drags = KS::MouseSessionEventTapHandler::make(
        kCGEventRightMouseDragged, [&log](CGEventTapProxy, CGEventType type, const CGEventRef&) {
            log.add(std::to_string(type));
            return Decision::pass();
        });
    // Scroll wheel is type 22, outside the mask's bits 1 to 7, so this callback is never reached
    // and the scroll still arrives as "pointer 22".
    auto scrolls = KS::MouseSessionEventTapHandler::make(
        kCGEventScrollWheel, [&log](CGEventTapProxy, CGEventType type, const CGEventRef&) {
            log.add(std::to_string(type));
            return Decision::pass();
        });
    settle();
    machine->input().pressMouseButton(1);
    machine->input().movePointer(CGPointMake(300, 300));
    machine->input().releaseMouseButton(1);
    machine->input().scroll(0, -3);
    EXPECT_EQ(log.take(), std::vector<std::string>{"7"});
    EXPECT_EQ(received.take(),
              (std::vector<std::string>{"pointer 3", "pointer 7", "pointer 4", "pointer 22"}));
}

TEST_F(MouseSessionEventTapManager, OwnAndSameTimestampEventsLeaveThePhysicalLocationAlone) {
    machine->warpPointer(CGPointMake(10, 20));
    // Without a tap the location is the system's pointer location.
    EXPECT_EQ(Location::current(), CGPointMake(10, 880));

    auto handler = KS::MouseSessionEventTapHandler::make(kCGEventMouseMoved, passing);
    settle();
    machine->input().movePointer(CGPointMake(200, 300));
    // Locations are reported with y flipped on a screen 900 high: 900 - 300 = 600.
    EXPECT_EQ(Location::current(), CGPointMake(200, 600));
    auto recorded = Location::state().lastEventTimestamp;
    ASSERT_TRUE(recorded);

    // One this process posts.
    auto own = CGEventCreate(nullptr);
    own->type = kCGEventMouseMoved;
    CGEventSetLocation(own, CGPointMake(500, 500));
    CGEventPost(kCGHIDEventTap, own);
    // Had the process's own event counted, this would be (500, 400).
    EXPECT_EQ(Location::current(), CGPointMake(200, 600));

    // Another process's, stamped as the one recorded, then later.
    Simulator::SyntheticEvent other;
    other.destination = Simulator::SyntheticEvent::Destination::hidTap;
    other.type = kCGEventMouseMoved;
    other.location = CGPointMake(700, 100);
    // An equal timestamp is ignored even from another process; one tick later the same event is
    // accepted, giving y = 900 - 100 = 800.
    other.timestamp = *recorded;
    other.integerFields[kCGEventSourceUnixProcessID] = 4242;
    machine->postEvent(other);
    EXPECT_EQ(Location::current(), CGPointMake(200, 600));
    other.timestamp = *recorded + 1;
    machine->postEvent(other);
    EXPECT_EQ(Location::current(), CGPointMake(700, 800));
    EXPECT_EQ(Location::state().lastEventTimestamp, *recorded + 1);
}

TEST_F(MouseSessionEventTapManager, TheLastHandlerStopsTheTapAndTheNextStartsAnother) {
    EXPECT_FALSE(manager->hasTapThread());
    auto moves = KS::MouseSessionEventTapHandler::make(kCGEventMouseMoved, passing);
    auto clicks = KS::MouseSessionEventTapHandler::make(kCGEventLeftMouseDown, passing);
    settle();
    EXPECT_TRUE(manager->hasTapThread());
    // Two handlers, but one creation: the second joins the existing tap.
    EXPECT_EQ(machine->eventTaps().creationCount(), 1u);
    moves.reset();
    settle();
    EXPECT_EQ(machine->eventTaps().taps().size(), 1u);
    clicks.reset();
    settle();
    EXPECT_FALSE(manager->hasTapThread());
    EXPECT_TRUE(machine->eventTaps().taps().empty());
    auto again = KS::MouseSessionEventTapHandler::make(kCGEventMouseMoved, passing);
    settle();
    // The count is cumulative, so 2 means a fresh tap replaced the stopped one.
    EXPECT_EQ(machine->eventTaps().creationCount(), 2u);

    // A refused tap leaves the handlers waiting for the next one.
    again.reset();
    settle();
    // Must be armed before the handler is made and while no tap exists, or there would be no
    // creation to refuse.
    machine->eventTaps().failNextCreation();
    testing::internal::CaptureStdout();
    auto refused = KS::MouseSessionEventTapHandler::make(kCGEventMouseMoved, passing);
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create mouse session event tap\n");
    EXPECT_FALSE(manager->hasTapThread());
    // The refused handler is still held here; registering another is what triggers a new attempt.
    auto next = KS::MouseSessionEventTapHandler::make(kCGEventMouseMoved, passing);
    settle();
    EXPECT_TRUE(manager->hasTapThread());
}

} // namespace MouseSessionEventTapManagerTests
