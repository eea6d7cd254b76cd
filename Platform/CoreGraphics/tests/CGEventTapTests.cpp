#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGEventTap.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/ReceivedEvents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace CGEventTapTests {

using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

constexpr CGEventMask keyMask = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp);
constexpr std::uint64_t control = 0x40000;

// One tap with a callback of the test's, served by a thread of its own with its own run loop until the tap is
// invalidated.
class TestTap {
public:
    using Callback = std::function<CGEventRef(CGEventType, const CGEventRef&)>;

    TestTap(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
            CGEventMask mask, Callback callback)
        : callback_(std::move(callback)) {
        port = CGEventTapCreate(location, placement, options, mask, &TestTap::trampoline, this);
        if (!port) {
            return;
        }
        auto source = CFMachPortCreateRunLoopSource(nullptr, port, 0);
        auto ready = std::make_shared<Foundation::DispatchSemaphore>(0);
        ended_->enter();
        // Virtual time stands still until the loop runs, so no wait for the tap can time out before.
        auto starting = std::make_shared<Concurrency::ActivityToken>();
        auto thread = std::make_shared<Foundation::Thread>([source, ready, starting, ended = ended_] {
            CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
            CFRunLoopPerformBlock(CFRunLoopGetCurrent(), kCFRunLoopCommonModes,
                                  [starting] { starting->release(); });
            ready->signal();
            CFRunLoopRun();
            ended->leave();
        });
        thread->setName("test.tap");
        thread->start();
        ready->wait();
    }
    ~TestTap() {
        if (port) {
            CFMachPortInvalidate(port);
            ended_->wait();
        }
    }
    TestTap(const TestTap&) = delete;
    TestTap& operator=(const TestTap&) = delete;

    CFMachPortRef port;
    // Where the callback ran, one entry per call.
    std::vector<std::string> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    static CGEventRef trampoline(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                 void* userInfo) {
        auto* tap = static_cast<TestTap*>(userInfo);
        EXPECT_NE(proxy, nullptr);
        {
            std::lock_guard lock(tap->mutex_);
            tap->threads_.push_back(Foundation::Thread::currentName());
        }
        return tap->callback_(type, event);
    }

    Callback callback_;
    std::shared_ptr<Foundation::DispatchGroup> ended_ = Foundation::DispatchGroup::make();
    std::mutex mutex_;
    std::vector<std::string> threads_;
};

using Log = TestSupport::SharedLog;

class CGEventTapTest : public ::testing::Test {
protected:
    CGEventTapTest() {
        Simulator::World::load(*machine, nlohmann::json::parse(R"({
          "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]], "desktops": [{}, {}]}],
          "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor",
                            "windows": [{"title": "Doc", "frame": [[100, 100], [400, 400]], "display": 1}]}],
          "frontmost": "com.example.editor"
        })"));
        editor = *machine->processForBundleIdentifier("com.example.editor");
    }

    // What the applications got: "down 0", "up 0", "pointer 5" and so on.
    std::vector<std::string> takeReceived() { return received.take(); }

    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation{machine};
    Simulator::PID editor = 0;
    TestSupport::ReceivedEvents received{*machine};
};

std::int64_t keyCode(const CGEventRef& event) {
    return CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode);
}

} // namespace

TEST_F(CGEventTapTest, AFilterPassesReplacesOrDropsWhatIsTypedOnItsOwnThread) {
    TestTap tap(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                [](CGEventType, const CGEventRef& event) -> CGEventRef {
                    if (keyCode(event) == 0) {
                        return nullptr;
                    }
                    if (keyCode(event) == 1) {
                        auto replacement = CGEventCreateCopy(event);
                        CGEventSetIntegerValueField(replacement, kCGKeyboardEventKeycode, 2);
                        return replacement;
                    }
                    return event;
                });
    ASSERT_TRUE(tap.port);
    machine->keyboard().typeKey(0);
    machine->keyboard().typeKey(1);
    machine->keyboard().typeKey(3);
    EXPECT_EQ(takeReceived(), (std::vector<std::string>{"down 2", "up 2", "down 3", "up 3"}));
    EXPECT_EQ(tap.threads(), std::vector<std::string>(6, "test.tap"));
}

TEST_F(CGEventTapTest, EventsPassTheTapsInOrderOnlyForTheTypesTheyAskFor) {
    Log log;
    auto logging = [&log](std::string name, bool dropsMoves = false) {
        return [&log, name, dropsMoves](CGEventType type, const CGEventRef& event) -> CGEventRef {
            log.add(name + " " + std::to_string(type));
            return dropsMoves && type == kCGEventMouseMoved ? nullptr : event;
        };
    };
    TestTap firstTail(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                      logging("tail1"));
    TestTap annotated(kCGAnnotatedSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly,
                      keyMask | CGEventMaskBit(kCGEventMouseMoved), logging("annotated"));
    TestTap head(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                 CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventMouseMoved), logging("head", true));
    TestTap secondTail(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                       logging("tail2"));
    auto taps = machine->eventTaps().taps();
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_EQ(taps[0].creationNumber, 3u);
    EXPECT_EQ(taps[3].spec.location, Simulator::EventTapLocation::annotatedSession);

    machine->keyboard().pressKey(4);
    // The listen-only tap gets its copy without the machine waiting, so its entry may come at any point
    // after.
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::milliseconds(1)); });
    auto entries = log.take();
    std::erase(entries, "annotated 10");
    EXPECT_EQ(entries, (std::vector<std::string>{"head 10", "tail1 10", "tail2 10"}));
    // A key up is not in the head tap's mask; a move is dropped there and goes no further.
    machine->keyboard().releaseKey(4);
    machine->input().movePointer(CGPointMake(50, 50));
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::milliseconds(1)); });
    entries = log.take();
    std::erase(entries, "annotated 11");
    EXPECT_EQ(entries, (std::vector<std::string>{"tail1 11", "tail2 11", "head 5"}));
    EXPECT_EQ(takeReceived(), (std::vector<std::string>{"down 4", "up 4"}));
}

TEST_F(CGEventTapTest, PostedEventsCarryTheirPosterAndEnterWhereTheyArePosted) {
    std::mutex seenMutex;
    std::vector<std::int64_t> posters;
    TestTap tap(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                [&](CGEventType, const CGEventRef& event) -> CGEventRef {
                    std::lock_guard lock(seenMutex);
                    posters.push_back(CGEventGetIntegerValueField(event, kCGEventSourceUnixProcessID));
                    return event;
                });
    CGEventPost(kCGHIDEventTap, CGEventCreateKeyboardEvent(nullptr, 5, true));
    CGEventPost(kCGAnnotatedSessionEventTap, CGEventCreateKeyboardEvent(nullptr, 5, true)); // after the tap
    CGEventPostToPid(editor, CGEventCreateKeyboardEvent(nullptr, 5, true));                 // to the process
    Simulator::SyntheticEvent other;
    other.destination = Simulator::SyntheticEvent::Destination::sessionTap;
    other.type = kCGEventKeyDown;
    other.integerFields[kCGEventSourceUnixProcessID] = 4321;
    machine->postEvent(other);
    machine->keyboard().typeKey(5);

    std::lock_guard lock(seenMutex);
    EXPECT_EQ(posters, (std::vector<std::int64_t>{::getpid(), 4321, 0, 0}));
    EXPECT_EQ(machine->postedEvents().size(), 4u);
    EXPECT_EQ(machine->postedEvents()[2].integerField(kCGEventSourceUnixProcessID), ::getpid());
}

TEST_F(CGEventTapTest, ADroppedHotKeySwitchesNothing) {
    auto start = *machine->currentSpace(1);
    auto second = machine->spaces(1)[1].id;
    bool dropping = true;
    TestTap tap(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                [&dropping](CGEventType, const CGEventRef& event) { return dropping ? nullptr : event; });
    TestRuntime::run([&]() -> Task<void> {
        machine->keyboard().typeKey(19, control); // Control-2
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(*machine->currentSpace(1), start);
        dropping = false;
        machine->keyboard().typeKey(19, control);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(*machine->currentSpace(1), second);
    });
    // The hot key took it, so the application never saw it.
    EXPECT_EQ(takeReceived(), (std::vector<std::string>{"up 19"}));
}

TEST_F(CGEventTapTest, AFilterThatMissesTheTimeoutLetsTheEventThroughAndIsDisabled) {
    auto release = std::make_shared<Foundation::DispatchSemaphore>(0);
    Log log;
    CFMachPortRef* port = nullptr;
    TestTap tap(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
                [&](CGEventType type, const CGEventRef& event) -> CGEventRef {
                    log.add(std::to_string(type));
                    if (type == kCGEventTapDisabledByTimeout) {
                        CGEventTapEnable(*port, true);
                        return event;
                    }
                    if (keyCode(event) == 7) {
                        release->wait();
                        return nullptr; // too late to count
                    }
                    return event;
                });
    port = &tap.port;
    TestRuntime::run([&]() -> Task<void> {
        auto before = Concurrency::ContinuousClock::now();
        machine->keyboard().pressKey(7);
        EXPECT_EQ(Concurrency::ContinuousClock::now() - before, machine->eventTaps().timeout());
        EXPECT_FALSE(CGEventTapIsEnabled(tap.port));
        EXPECT_EQ(takeReceived(), std::vector<std::string>{"down 7"});
        // While it is off, events pass it by.
        machine->keyboard().releaseKey(7);
        release->signal();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(CGEventTapIsEnabled(tap.port));
        machine->keyboard().typeKey(8);
    });
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"10", std::to_string(kCGEventTapDisabledByTimeout), "10", "11"}));
}

TEST_F(CGEventTapTest, TestsCanRefuseDisableAndListTaps) {
    machine->eventTaps().failNextCreation();
    auto pass = [](CGEventType, const CGEventRef& event) { return event; };
    EXPECT_FALSE(CGEventTapCreate(
        kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask,
        [](CGEventTapProxy, CGEventType, const CGEventRef& event, void*) { return event; }, nullptr));
    auto settings = machine->settings();
    settings.accessibilityTrusted = false;
    machine->setSettings(settings);
    {
        TestTap refused(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionDefault, keyMask, pass);
        EXPECT_FALSE(refused.port);
        Log log;
        TestTap listening(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionListenOnly, keyMask,
                          [&log](CGEventType type, const CGEventRef& event) {
                              log.add(std::to_string(type));
                              return event;
                          });
        ASSERT_TRUE(listening.port);
        ASSERT_EQ(machine->eventTaps().taps().size(), 1u);
        auto id = machine->eventTaps().taps()[0].id;
        machine->eventTaps().disableByUserInput(id);
        EXPECT_FALSE(CGEventTapIsEnabled(listening.port));
        machine->keyboard().typeKey(1);
        TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::milliseconds(1)); });
        EXPECT_EQ(log.take(), std::vector<std::string>{std::to_string(kCGEventTapDisabledByUserInput)});
    }
    // An invalidated tap is gone from the machine.
    EXPECT_TRUE(machine->eventTaps().taps().empty());
    EXPECT_EQ(machine->eventTaps().creationCount(), 1u);
}

TEST_F(CGEventTapTest, PointerEventsPassTheTapsWithTheirScreenLocation) {
    std::mutex seenMutex;
    std::vector<CGPoint> unflipped;
    TestTap tap(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                CGEventMaskBit(kCGEventLeftMouseDown) | CGEventMaskBit(kCGEventMouseMoved),
                [&](CGEventType type, const CGEventRef& event) -> CGEventRef {
                    std::lock_guard lock(seenMutex);
                    unflipped.push_back(CGEventGetUnflippedLocation(event));
                    return type == kCGEventLeftMouseDown ? nullptr : event;
                });
    machine->input().click(CGPointMake(200, 300));
    EXPECT_EQ(takeReceived(), (std::vector<std::string>{"pointer 5", "pointer 2"}));
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(unflipped, (std::vector<CGPoint>{CGPointMake(200, 600), CGPointMake(200, 600)}));
}

} // namespace CGEventTapTests
