/*
 * Tests the shared event tap manager and its handlers against a simulated machine. A test
 * registers handlers, lets things settle, then types, clicks or moves the pointer, and compares
 * two logs: what the handlers noted and what came through to the receiving app. Taking a log also
 * empties it, so each expectation covers just what happened since the last one. A handler stays
 * registered while its pointer is held, so the unused-looking locals matter, and resetting one is
 * how a test unregisters it. Simulated time and explicit semaphores take the place of real
 * waiting.
 */
#include "KeyboardShortcuts/EventTaps/CGEvent+ShortcutMatching.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventListenTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <atomic>

namespace CGEventTapManagerTests {

namespace KS = KeyboardShortcuts;
using namespace ShortcutTestSupport;
using Priority = KS::CGEventDefaultTapHandler::Priority;
using Decision = KS::EventTapDecision;

namespace {

constexpr std::int64_t cmd = KS::carbonCommand;
constexpr std::int64_t shift = KS::carbonShift;
constexpr std::int64_t opt = KS::carbonOption;
constexpr std::int64_t ctrl = KS::carbonControl;
// Compared with the name of the thread a handler finds itself on, to show that it ran on the tap's
// own thread.
constexpr const char* defaultTapThread = "com.vantrel.CGEventTap.default";

std::int64_t keyCode(const CGEventRef& event) {
    return CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode);
}

Decision passing(CGEventType, const CGEventRef&) {
    return Decision::pass();
}

// Holds the shared manager for the length of a test. The aliases below give the same fixture two
// more suite names, so results are grouped by the handler class under test.
class CGEventTapManager : public SimulatedMac {
protected:
    std::shared_ptr<KS::CGEventTapManager> manager = KS::CGEventTapManager::shared();
};
using CGEventDefaultTapHandler = CGEventTapManager;
using CGEventListenTapHandler = CGEventTapManager;

// A subscriber that asks for events itself and counts what it gets.
class CountingSubscriber final : public Combine::Subscriber<CGEventRef> {
public:
    // Just keeps the subscription. The test itself decides when to request, which lets it look at
    // the state before the first request.
    void receive(std::shared_ptr<Combine::Subscription> subscription) override {
        this->subscription = subscription;
    }
    Combine::Demand receive(const CGEventRef&) override {
        ++count;
        return Combine::Demand::none();
    }
    void receive(Combine::Completion) override {}

    std::shared_ptr<Combine::Subscription> subscription;
    // Atomic because events may be delivered on another thread than the one that reads the count.
    std::atomic<int> count{0};
};

} // namespace

// The mask has one bit per event type, and the numbers follow from that. The base set is 0x400446;
// mouse moved is type 5 and adds 0x20, giving 0x400466; right mouse down is type 3 and adds 0x8,
// giving 0x40046E. A new type means a new tap, a known one does not.
TEST_F(CGEventTapManager, MasksGrowOnlyAndATapGoesWithItsLastHandler) {
    EXPECT_FALSE(manager->hasDefaultTapThread());
    EXPECT_EQ(manager->defaultTapMask(), 0u);

    auto moved =
        KS::CGEventDefaultTapHandler::make(kCGEventMouseMoved, Priority::normal, std::nullopt, passing);
    settle();
    EXPECT_EQ(manager->defaultTapMask(), 0x400466u);
    auto made = tap(Simulator::EventTapLocation::session);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->spec.mask, 0x400466u);
    EXPECT_FALSE(made->spec.listenOnly);
    EXPECT_EQ(made->spec.placement, Simulator::EventTapPlacement::tailAppend);
    // Creations are counted from here, so the checks below do not depend on how many taps came
    // before.
    auto created = machine->eventTaps().creationCount();

    // Left mouse down is in the base set already; right mouse down is not.
    auto leftDown =
        KS::CGEventDefaultTapHandler::make(kCGEventLeftMouseDown, Priority::normal, std::nullopt, passing);
    settle();
    EXPECT_EQ(machine->eventTaps().creationCount(), created);
    auto rightDown =
        KS::CGEventDefaultTapHandler::make(kCGEventRightMouseDown, Priority::normal, std::nullopt, passing);
    settle();
    EXPECT_EQ(manager->defaultTapMask(), 0x40046Eu);
    EXPECT_EQ(machine->eventTaps().creationCount(), created + 1);
    // The wider tap replaced the old one; the two do not run side by side.
    ASSERT_EQ(machine->eventTaps().taps().size(), 1u);
    EXPECT_EQ(machine->eventTaps().taps()[0].spec.mask, 0x40046Eu);

    // Removing handlers never narrows the tap.
    moved.reset();
    rightDown.reset();
    settle();
    EXPECT_EQ(manager->defaultTapMask(), 0x40046Eu);
    EXPECT_EQ(machine->eventTaps().creationCount(), created + 1);
    // The last handler goes, and with it the tap, its thread and the widened mask.
    leftDown.reset();
    settle();
    EXPECT_FALSE(manager->hasDefaultTapThread());
    EXPECT_EQ(manager->defaultTapMask(), 0u);
    EXPECT_TRUE(machine->eventTaps().taps().empty());

    // A named shortcut alone needs only the base set; a listener gets the listen-only tap after the
    // session's.
    auto named = KS::CGEventShortcutHandler::make(KS::Name("mask", "Mask"), false, [] {});
    auto listener =
        KS::CGEventListenTapHandler::make(kCGEventMouseMoved, [](CGEventType, const CGEventRef&) {});
    settle();
    // Back at the base set: the earlier widening was forgotten together with the old tap. The
    // listener's 0x47E already has bit 5, so mouse moved needs nothing extra.
    EXPECT_EQ(manager->defaultTapMask(), 0x400446u);
    EXPECT_EQ(manager->listenOnlyTapMask(), 0x47Eu);
    auto listening = tap(Simulator::EventTapLocation::annotatedSession);
    ASSERT_TRUE(listening);
    EXPECT_TRUE(listening->spec.listenOnly);
    EXPECT_EQ(listening->spec.mask, 0x47Eu);
}

TEST_F(CGEventTapManager, ATypedShortcutRunsOnTheDefaultTapsThreadAndNeitherTheHotKeysNorTheAppSeeIt) {
    // Control-2 is also the hot key of desktop 2.
    KS::Name name("profile", "Office", KS::Shortcut{19, ctrl});
    Log ran;
    auto handler =
        KS::CGEventShortcutHandler::make(name, false, [&ran] { ran.add(Foundation::Thread::currentName()); });
    settle();
    // The desktop before the press. If the hot key saw Control-2, this would change.
    auto start = *machine->currentSpace(1);
    machine->keyboard().typeKey(19, controlFlag);
    settle(Concurrency::seconds(1));
    EXPECT_EQ(ran.take(), std::vector<std::string>{defaultTapThread});
    EXPECT_EQ(*machine->currentSpace(1), start);
    // The key-down was consumed by the shortcut; the key-up is not matched and goes through.
    EXPECT_EQ(received.take(), std::vector<std::string>{"up 19"});

    // The counter-check: with the handler gone, the same press and the same wait do change the
    // desktop. This shows that the hot key was live in the first half and was kept from the event
    // by the tap.
    handler.reset();
    settle();
    machine->keyboard().typeKey(19, controlFlag);
    settle(Concurrency::seconds(1));
    EXPECT_NE(*machine->currentSpace(1), start);
}

// Four handlers cover a named shortcut, an early key handler, a listener and a mouse handler.
// During a recording the three for keys stay silent, even the early one, while the mouse handler
// still runs, so recording holds back key-downs and not the whole tap.
TEST_F(CGEventTapManager, WhileRecordingKeyDownsPassUntouched) {
    KS::Name name("recorded", "Recorded", KS::Shortcut{18, ctrl | opt});
    Log log;
    auto named = KS::CGEventShortcutHandler::make(name, false, [&log] { log.add("shortcut"); });
    auto keys = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::beforeShortcuts, std::nullopt,
                                                   [&log](CGEventType, const CGEventRef&) {
                                                       log.add("default");
                                                       return Decision::pass();
                                                   });
    auto listener = KS::CGEventListenTapHandler::make(
        kCGEventKeyDown, [&log](CGEventType, const CGEventRef&) { log.add("listen"); });
    auto clicks = KS::CGEventDefaultTapHandler::make(kCGEventLeftMouseDown, Priority::normal, std::nullopt,
                                                     [&log](CGEventType, const CGEventRef&) {
                                                         log.add("mouse");
                                                         return Decision::pass();
                                                     });
    settle();
    KS::setRecordingShortcut(true);
    machine->keyboard().typeKey(18, controlFlag | optionFlag);
    machine->input().click(CGPointMake(200, 200));
    settle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"mouse"});
    // Key-down and key-up both arrive, so nothing consumed the shortcut. The pointer entries are
    // the click's parts: 5 is moved, 1 left button down, 2 left button up.
    EXPECT_EQ(received.take(),
              (std::vector<std::string>{"down 18", "up 18", "pointer 5", "pointer 1", "pointer 2"}));

    KS::setRecordingShortcut(false);
    machine->keyboard().typeKey(18, controlFlag | optionFlag);
    settle();
    // "listen" is missing here for a different reason than above: the shortcut consumed the
    // key-down, and the listener's tap comes after the default one.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"default", "shortcut"}));
    EXPECT_EQ(received.take(), std::vector<std::string>{"up 18"});
}

// The named shortcut is on key 20. The handlers are registered in another order than they are
// expected to run, so the result comes from their priority and not from the order of making.
TEST_F(CGEventTapManager, EarlyHandlersThenShortcutsThenNormalHandlers) {
    KS::Name name("ordered", "Ordered", KS::Shortcut{20, ctrl | opt});
    Log log;
    auto named = KS::CGEventShortcutHandler::make(name, false, [&log] { log.add("shortcut"); });
    auto normal = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::normal, std::nullopt,
                                                     [&log](CGEventType, const CGEventRef& event) {
                                                         log.add("normal " + std::to_string(keyCode(event)));
                                                         return Decision::pass();
                                                     });
    auto early = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::beforeShortcuts, std::nullopt,
                                                    [&log](CGEventType, const CGEventRef& event) {
                                                        log.add("early " + std::to_string(keyCode(event)));
                                                        // The early handler gives all three possible
                                                        // answers, chosen by key: 21 is dropped, 22 is
                                                        // replaced by a copy that carries key 20, and the
                                                        // rest pass.
                                                        if (keyCode(event) == 21) {
                                                            return Decision::drop();
                                                        }
                                                        if (keyCode(event) == 22) {
                                                            // Changes a copy and leaves the incoming event as it
                                                            // was.
                                                            auto replacement = CGEventCreateCopy(event);
                                                            CGEventSetIntegerValueField(
                                                                replacement, kCGKeyboardEventKeycode, 20);
                                                            return Decision::replace(replacement);
                                                        }
                                                        return Decision::pass();
                                                    });
    settle();
    struct Case {
        std::uint16_t key;
        std::vector<std::string> handled;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {20, {"early 20", "shortcut"}, {"up 20"}},             // a match consumes its key-down
        {23, {"early 23", "normal 23"}, {"down 23", "up 23"}}, // no match
        {21, {"early 21"}, {"up 21"}},                         // dropped early: nothing else sees it
        {22, {"early 22", "shortcut"}, {"up 22"}},             // replaced early: the replacement matches
    };
    // Key 22 shows the path best: the early handler logs 22, the shortcut then matches the
    // replacement's 20, and the app gets "up 22", because the handlers are registered for
    // key-downs and the key-up keeps its own code.
    for (const auto& c : cases) {
        machine->keyboard().typeKey(c.key, controlFlag | optionFlag);
        settle();
        EXPECT_EQ(log.take(), c.handled) << c.key;
        EXPECT_EQ(received.take(), c.received) << c.key;
    }
}

// Three names share one key combination. The disabled one is registered between the other two, so
// a skipped name must not end the search for those after it.
TEST_F(CGEventTapManager, EveryMatchingEnabledNameRunsInOrderAndActiveShortcutsListThem) {
    KS::Name first("first", "First", KS::Shortcut{21, ctrl | opt});
    KS::Name second("second", "Second", KS::Shortcut{21, ctrl | opt});
    KS::Name off("off", "Off", KS::Shortcut{21, ctrl | opt});
    KS::setDisabled(true, off);
    Log log;
    auto one = KS::CGEventShortcutHandler::make(first, false, [&log] { log.add("first"); });
    auto disabled = KS::CGEventShortcutHandler::make(off, false, [&log] { log.add("off"); });
    auto two = KS::CGEventShortcutHandler::make(second, false, [&log] { log.add("second"); });
    // Two more shortcuts that are not typed; they are here for the list of active shortcuts below.
    auto profile = KS::CGEventDefaultTapHandler::make(KS::Shortcut{22, cmd}, false, [] {});
    auto early = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::beforeShortcuts,
                                                    KS::Shortcut{23, cmd}, passing);
    settle();
    machine->keyboard().typeKey(21, controlFlag | optionFlag);
    settle();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"first", "second"}));
    // Key 21 is listed twice, once for each enabled name, followed by the profile's 22. The
    // disabled name and the early handler's 23 are left out.
    EXPECT_EQ(KS::CGEventTapManager::activeShortcuts(),
              (std::vector<KS::Shortcut>{{21, ctrl | opt}, {21, ctrl | opt}, {22, cmd}}));
}

TEST_F(CGEventTapManager, ExtraModifierRules) {
    // Both names have the same shortcut and differ in the flag passed when their handlers are
    // made: false demands the exact modifiers, true allows more.
    KS::Name strict("strict", "Strict", KS::Shortcut{40, cmd | shift});
    KS::Name loose("loose", "Loose", KS::Shortcut{40, cmd | shift});
    Log log;
    auto exact = KS::CGEventShortcutHandler::make(strict, false, [&log] { log.add("exact"); });
    auto extra = KS::CGEventShortcutHandler::make(loose, true, [&log] { log.add("extra"); });
    settle();
    struct Case {
        std::uint64_t flags;
        std::vector<std::string> matched;
    };
    const Case cases[] = {
        {commandFlag | shiftFlag, {"exact", "extra"}},
        {commandFlag | shiftFlag | functionFlag, {"exact", "extra"}},
        {commandFlag | shiftFlag | 0x10000, {"exact", "extra"}}, // Caps Lock is no shortcut modifier
        {commandFlag | shiftFlag | optionFlag, {"extra"}},
        {commandFlag | shiftFlag | optionFlag | controlFlag | functionFlag, {"extra"}},
        {commandFlag, {}},
        {shiftFlag | optionFlag, {}},
    };
    // Allowing extra modifiers does not make the shortcut's own ones optional: command alone, or
    // shift with option, matches neither handler. The function flag does not count as extra, so
    // the exact handler accepts it too.
    for (const auto& c : cases) {
        machine->keyboard().typeKey(40, c.flags);
        settle();
        EXPECT_EQ(log.take(), c.matched) << std::hex << c.flags;
    }
}

// The handler is made once and not told of the change, and nothing settles between the assignment
// and the next press, so the shortcut must be looked up at the time of the key press.
TEST_F(CGEventTapManager, AChangedShortcutIsReadAfresh) {
    KS::Name name("changing", "Changing", KS::Shortcut{21, ctrl | opt});
    Log log;
    auto handler = KS::CGEventShortcutHandler::make(name, false, [&log] { log.add("ran"); });
    settle();
    machine->keyboard().typeKey(21, controlFlag | optionFlag);
    KS::assignShortcut(KS::Shortcut{22, ctrl | opt}, name);
    machine->keyboard().typeKey(21, controlFlag | optionFlag);
    machine->keyboard().typeKey(22, controlFlag | optionFlag);
    settle();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"ran", "ran"}));
    // Step by step: the first 21 is consumed and leaves its key-up; after the change 21 passes
    // whole, down and up; then 22 is consumed and leaves its key-up.
    EXPECT_EQ(received.take(), (std::vector<std::string>{"up 21", "down 21", "up 21", "up 22"}));
}

TEST_F(CGEventTapManager, ADamagedStoredKeyCodeMatchesNoKey) {
    // 65536 cut to 16 bits is 0, the A key.
    KS::Name name("damaged", "Damaged");
    // Written straight into the defaults, because the value has to get there without passing
    // through assignShortcut.
    Foundation::UserDefaults::standard().set(R"({"carbonKeyCode":65536,"carbonModifiers":0})",
                                             "KeyboardShortcuts_damaged");
    // Reading hands the bad code back unchanged; it is the matching that has to turn it away,
    // which the next lines check.
    EXPECT_EQ(KS::storedShortcut(name), (KS::Shortcut{65536, 0}));
    EXPECT_EQ(KS::shortcutTemplateEvent(KS::Shortcut{65536, 0}), nullptr);
    EXPECT_EQ(KS::shortcutTemplateEvent(KS::Shortcut{-65536, 0}), nullptr);
    auto aKey = CGEventCreateKeyboardEvent(nullptr, 0, true);
    // With extra modifiers allowed, the modifiers cannot be the reason for a mismatch, so the
    // result depends on the key code. The line after it confirms that the same event does match a
    // real key 0.
    EXPECT_FALSE(KS::matchesShortcut(aKey, KS::Shortcut{65536, 0}, true));
    EXPECT_TRUE(KS::matchesShortcut(aKey, KS::Shortcut{0, 0}, true));

    Log log;
    auto named = KS::CGEventShortcutHandler::make(name, true, [&log] { log.add("named"); });
    auto profile =
        KS::CGEventDefaultTapHandler::make(KS::Shortcut{65536, 0}, true, [&log] { log.add("profile"); });
    // -65536 also has sixteen zero bits at its low end, so cutting it would give the A key as
    // well.
    auto listener =
        KS::CGEventListenTapHandler::make(KS::Shortcut{-65536, 0}, true, [&log] { log.add("listen"); });
    settle();
    machine->keyboard().typeKey(0);
    settle();
    EXPECT_TRUE(log.take().empty());
    // The A key reaches the app whole: none of the three handlers took it.
    EXPECT_EQ(received.take(), (std::vector<std::string>{"down 0", "up 0"}));
}

// Notices come at 0, 300 and 600 ms. At 1500 ms there is still no restart, though more than a
// second has passed since the first; at 1700 ms there is. So the second is counted from the last
// notice, and each new one starts it again.
TEST_F(CGEventTapManager, SeveralWakesWithinOneSecondGiveOneRestart) {
    auto keys = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::normal, std::nullopt, passing);
    auto moves = KS::CGEventListenTapHandler::make(kCGEventMouseMoved, [](CGEventType, const CGEventRef&) {});
    settle();
    auto created = machine->eventTaps().creationCount();
    auto& workspace = Foundation::NotificationCenter::workspaceCenter();
    TestRuntime::run([&]() -> Task<void> {
        workspace.post(NSWorkspaceDidWakeNotification);
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        workspace.post(NSWorkspaceScreensDidWakeNotification);
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        Foundation::NotificationCenter::distributedCenter().post(screenIsUnlockedNotification);
        co_await Concurrency::sleep(Concurrency::milliseconds(900));
        EXPECT_EQ(machine->eventTaps().creationCount(), created);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        // Both taps, once.
        EXPECT_EQ(machine->eventTaps().creationCount(), created + 2);
        // A later notice on its own gives one more restart of both taps, so the first round did
        // not use the mechanism up.
        workspace.post(NSWorkspaceSessionDidBecomeActiveNotification);
        co_await Concurrency::sleep(Concurrency::seconds(2));
        EXPECT_EQ(machine->eventTaps().creationCount(), created + 4);
    });
    // The restarted taps replaced the old ones and kept their masks.
    EXPECT_EQ(machine->eventTaps().taps().size(), 2u);
    EXPECT_EQ(manager->defaultTapMask(), 0x400446u);
    EXPECT_EQ(manager->listenOnlyTapMask(), 0x47Eu);
}

// A tap that could not be created must leave the manager as if it had none, yet keep the handler
// registered, so that a later registration can bring it to life.
TEST_F(CGEventTapManager, ARefusedCreationIsRetriedAtTheNextRegistration) {
    KS::Name name("retry", "Retry", KS::Shortcut{19, ctrl | opt});
    Log log;
    machine->eventTaps().failNextCreation();
    // Capturing has to begin before the handler is made, since making it is what prints the
    // message.
    testing::internal::CaptureStdout();
    auto named = KS::CGEventShortcutHandler::make(name, false, [&log] { log.add("ran"); });
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create default event tap\n");
    EXPECT_FALSE(manager->hasDefaultTapThread());
    EXPECT_EQ(manager->defaultTapMask(), 0u);
    machine->keyboard().typeKey(19, controlFlag | optionFlag);
    // Without a tap the shortcut reaches the app like any other key.
    EXPECT_EQ(received.take(), (std::vector<std::string>{"down 19", "up 19"}));

    // This handler has nothing to do with the shortcut. Its registration causes the new attempt,
    // and the handler made earlier then works without being made again.
    auto clicks =
        KS::CGEventDefaultTapHandler::make(kCGEventLeftMouseDown, Priority::normal, std::nullopt, passing);
    settle();
    EXPECT_EQ(manager->defaultTapMask(), 0x400446u);
    machine->keyboard().typeKey(19, controlFlag | optionFlag);
    settle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"ran"});
    EXPECT_EQ(received.take(), std::vector<std::string>{"up 19"});
}

// Key 7 holds the handler up until the test signals the semaphore; key 8 is answered at once. The
// handler drops both, so what reaches the app tells whether its answer still counted.
TEST_F(CGEventTapManager, ABlockingHandlerGetsTheTapDisabledByTimeoutThenReenabled) {
    // Starts at 0, so the first wait blocks. The handler holds a shared reference of its own to
    // it.
    auto release = std::make_shared<Foundation::DispatchSemaphore>(0);
    Log log;
    auto blocking = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::normal, std::nullopt,
                                                       [&log, release](CGEventType, const CGEventRef& event) {
                                                           log.add("saw " + std::to_string(keyCode(event)));
                                                           if (keyCode(event) == 7) {
                                                               release->wait();
                                                           }
                                                           return Decision::drop();
                                                       });
    settle();
    TestRuntime::run([&]() -> Task<void> {
        auto before = Concurrency::ContinuousClock::now();
        machine->keyboard().pressKey(7);
        // The key press waits for the tap's answer and gives up after exactly the simulated
        // timeout.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - before, machine->eventTaps().timeout());
        // The event went on without the tap's answer; the tap is off meanwhile.
        EXPECT_EQ(received.take(), std::vector<std::string>{"down 7"});
        // The plain ASSERT macros use return, which a coroutine does not allow, hence the
        // coroutine form.
        CO_ASSERT_TRUE(tap(Simulator::EventTapLocation::session).has_value());
        EXPECT_FALSE(tap(Simulator::EventTapLocation::session)->enabled);
        // The handler's late "drop" changes nothing, as key 7 has already been delivered. Once the
        // handler returns, the tap can be turned on again.
        release->signal();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(tap(Simulator::EventTapLocation::session)->enabled);
        machine->keyboard().pressKey(8);
        // Key 8 is missing from the app's log, so the tap is not just marked enabled but working
        // again.
        EXPECT_TRUE(received.take().empty());
    });
    EXPECT_EQ(log.take(), (std::vector<std::string>{"saw 7", "saw 8"}));
}

TEST_F(CGEventTapManager, ATapTurnedOffByUserInputIsTurnedOnAgain) {
    Log log;
    auto keys = KS::CGEventDefaultTapHandler::make(kCGEventKeyDown, Priority::normal, std::nullopt,
                                                   [&log](CGEventType type, const CGEventRef&) {
                                                       // Logs the type of whatever it is given, so a notice
                                                       // passed on to handlers would show up as an extra
                                                       // entry. 10 is key-down.
                                                       log.add(std::to_string(type));
                                                       return Decision::pass();
                                                   });
    settle();
    machine->eventTaps().disableByUserInput(tap(Simulator::EventTapLocation::session)->id);
    settle();
    EXPECT_TRUE(tap(Simulator::EventTapLocation::session)->enabled);
    machine->keyboard().typeKey(3);
    settle();
    // No handler sees the notice.
    EXPECT_EQ(log.take(), std::vector<std::string>{"10"});
}

// The first press has the profile's exact modifiers and is consumed; the second lacks option and
// goes on to the listener. The log therefore holds one thread name and one "past" entry.
TEST_F(CGEventDefaultTapHandler, AProfileShortcutConsumesOnlyItsKeyDown) {
    Log log;
    auto profile = KS::CGEventDefaultTapHandler::make(KS::Shortcut{18, ctrl | opt}, false,
                                                      [&log] { log.add(Foundation::Thread::currentName()); });
    // What gets past the default tap.
    auto listener =
        KS::CGEventListenTapHandler::make(kCGEventKeyDown, [&log](CGEventType, const CGEventRef& event) {
            // Cut to the modifiers that count for shortcuts, so that other bits in the event's
            // flags cannot upset the comparison.
            log.add("past " + std::to_string(CGEventGetFlags(event) & KS::shortcutModifierFlags));
        });
    settle();
    machine->keyboard().typeKey(18, controlFlag | optionFlag);
    machine->keyboard().typeKey(18, controlFlag);
    settle();
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{defaultTapThread, "past " + std::to_string(controlFlag)}));
    EXPECT_EQ(received.take(),
              (std::vector<std::string>{"up 18", "up 18"})); // Control-1 is desktop 1's hot key

    // Releasing the handler unregisters it at once and stops the tap it alone needed.
    profile.reset();
    // Asked without settling first, so the handler's release must have done all of this before it
    // returned. The listener is still registered, but its tap is a separate one.
    EXPECT_EQ(manager->defaultTapMask(), 0u);
    EXPECT_FALSE(manager->hasDefaultTapThread());
}

// The work is split in two: the closure decides on the tap's thread, where the event is waiting
// for an answer, and the sink gets the event afterwards on the main queue.
TEST_F(CGEventDefaultTapHandler, ThePublisherDecidesOnTheTapsThreadAndDeliversOnTheMainQueue) {
    Log decided;
    std::vector<bool> onMain;
    TestRuntime::run([&]() -> Task<void> {
        auto cancellable =
            KS::CGEventDefaultTapHandler::mainQueuePublisher(kCGEventLeftMouseDown, [&decided](
                                                                                        CGEventType,
                                                                                        const CGEventRef&) {
                decided.add(Foundation::Thread::currentName());
                return Decision::drop();
            }).sink([&onMain](const CGEventRef&) { onMain.push_back(Concurrency::MainActor::isIsolated()); });
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(manager->hasDefaultTapThread());
        machine->input().click(CGPointMake(200, 200));
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(decided.take(), std::vector<std::string>{defaultTapThread});
        // The sink gets the click although the closure dropped it: dropping keeps an event from
        // the app, not from the subscriber.
        EXPECT_EQ(onMain, std::vector<bool>{true});
        // The pointer's move and the button's release arrive; the button-down, type 1, is the one
        // dropped.
        EXPECT_EQ(received.take(), (std::vector<std::string>{"pointer 5", "pointer 2"}));
        // Cancelling the subscription unregisters its handler, and the tap goes as nothing else
        // needs it.
        cancellable.cancel();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_FALSE(manager->hasDefaultTapThread());
    });
}

TEST_F(CGEventListenTapHandler, OneTapHandlerPerSubscriptionAndCancellingTwiceIsHarmless) {
    auto subscriber = std::make_shared<CountingSubscriber>();
    KS::CGEventListenTapHandler::CGEventPublisher(kCGEventMouseMoved).receive(subscriber);
    settle();
    EXPECT_FALSE(manager->hasListenOnlyTapThread()); // nothing before the first request
    // Three requests on one subscription must make a single handler. A handler for each would
    // deliver each move three times, and the count below would be 6, not 2.
    subscriber->subscription->request(Combine::Demand::max(1));
    subscriber->subscription->request(Combine::Demand::max(1));
    subscriber->subscription->request(Combine::Demand::unlimited());
    settle();
    EXPECT_EQ(machine->eventTaps().creationCount(), 1u);
    machine->input().movePointer(CGPointMake(50, 50));
    machine->input().movePointer(CGPointMake(60, 50));
    settle();
    EXPECT_EQ(subscriber->count, 2); // every event once, whatever the demand

    subscriber->subscription->cancel();
    // The second cancel finds nothing left to do.
    subscriber->subscription->cancel();
    settle();
    EXPECT_FALSE(manager->hasListenOnlyTapThread());
    machine->input().movePointer(CGPointMake(70, 50));
    settle();
    EXPECT_EQ(subscriber->count, 2);

    // Cancelled before any request: nothing is ever made.
    auto early = std::make_shared<CountingSubscriber>();
    KS::CGEventListenTapHandler::CGEventPublisher(kCGEventMouseMoved).receive(early);
    // The order is the point here: a request that comes after the cancel must not start a tap.
    early->subscription->cancel();
    early->subscription->request(Combine::Demand::unlimited());
    settle();
    EXPECT_FALSE(manager->hasListenOnlyTapThread());
}

TEST_F(CGEventListenTapHandler, CancellingDuringADeliveryNeitherWaitsForItNorFreesTheSubscriberUnderIt) {
    class BlockingSubscriber final : public Combine::Subscriber<CGEventRef> {
    public:
        void receive(std::shared_ptr<Combine::Subscription> subscription) override {
            this->subscription = subscription;
        }
        Combine::Demand receive(const CGEventRef&) override {
            // Tells the test that a delivery is under way, then holds it there until the test lets
            // go. That makes the overlap certain and not a matter of timing.
            entered.signal();
            release.wait();
            return Combine::Demand::none();
        }
        void receive(Combine::Completion) override {}

        std::shared_ptr<Combine::Subscription> subscription;
        Foundation::DispatchSemaphore entered{0};
        Foundation::DispatchSemaphore release{0};
    };
    auto subscriber = std::make_shared<BlockingSubscriber>();
    // Watches the subscriber's lifetime without prolonging it.
    std::weak_ptr<BlockingSubscriber> weak = subscriber;
    KS::CGEventListenTapHandler::CGEventPublisher(kCGEventMouseMoved).receive(subscriber);
    subscriber->subscription->request(Combine::Demand::unlimited());
    settle();
    machine->input().movePointer(CGPointMake(50, 50));
    subscriber->entered.wait();
    // The handler queue is inside the subscriber now.
    auto subscription = std::exchange(subscriber->subscription, nullptr);
    // The delivery is still blocked at this point. If cancel waited for it, the test would hang
    // here, since the signal comes further down.
    subscription->cancel();
    subscription.reset();
    // The address is fetched while the test still owns the subscriber. It stays valid after the
    // reset because the running delivery keeps the subscriber alive, which the next expectation
    // confirms.
    auto* releasing = &subscriber->release;
    subscriber.reset();
    EXPECT_FALSE(weak.expired());
    releasing->signal();
    settle();
    // Once the delivery has ended, its reference was the last one and the subscriber is freed.
    EXPECT_TRUE(weak.expired());
}

TEST_F(CGEventListenTapHandler, AHandlerSeesTheEventsPostedRightAfterItsMaking) {
    Log log;
    // Shared by both handlers; the type at the front of each entry tells which kind of event it
    // was. 5 is a pointer move, 22 a scroll.
    auto record = [&log](CGEventType type, const CGEventRef& event) {
        const auto location = CGEventGetLocation(event);
        log.add(std::to_string(type) + " " + std::to_string(static_cast<int>(location.x)) + "," +
                std::to_string(static_cast<int>(location.y)));
    };
    // The first handler starts the tap; no settling before the move.
    auto moves = KS::CGEventListenTapHandler::make(kCGEventMouseMoved, record);
    machine->input().movePointer(CGPointMake(0, 450));
    settle();
    EXPECT_EQ(log.take(), std::vector<std::string>{"5 0,450"});

    // A type outside the running tap's mask restarts it with a wider one: the handler before it loses nothing
    // meanwhile, and sees each move once.
    auto scrolls = KS::CGEventListenTapHandler::make(kCGEventScrollWheel, record);
    machine->input().movePointer(CGPointMake(1, 450));
    machine->input().scroll(0, 1);
    settle();
    // The move appears once, so the old and the new tap did not both deliver it. The scroll was
    // posted right after its handler was made and is there too, at the pointer's place.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"5 1,450", "22 1,450"}));
    // One tap remains: the wider one took the narrower one's place.
    EXPECT_EQ(machine->eventTaps().taps().size(), 1u);
}

TEST_F(CGEventListenTapHandler, AShortcutListenerObservesWithoutStopping) {
    Log log;
    // Logs the queue's label and not the thread's name, because a listener's closure runs on a
    // dispatch queue of its own and not on the tap's thread.
    auto listener = KS::CGEventListenTapHandler::make(
        KS::Shortcut{18, ctrl | opt}, false, [&log] { log.add(Foundation::DispatchQueue::currentLabel()); });
    std::vector<bool> onMain;
    auto cancellable =
        KS::CGEventListenTapHandler::mainQueuePublisher(kCGEventKeyDown).sink([&onMain](const CGEventRef&) {
            onMain.push_back(Concurrency::MainActor::isIsolated());
        });
    settle();
    machine->keyboard().typeKey(18, controlFlag | optionFlag);
    machine->keyboard().typeKey(19, controlFlag | optionFlag);
    settle();
    // One entry: key 18 matches the shortcut, key 19 with the same modifiers does not.
    EXPECT_EQ(log.take(), std::vector<std::string>{"com.vantrel.CGEventTap.listenOnly.handlers"});
    // Both keys arrive whole, down and up. Compare the default tap, where a matching key-down is
    // consumed.
    EXPECT_EQ(received.take(), (std::vector<std::string>{"down 18", "up 18", "down 19", "up 19"}));
    // The publisher has no shortcut to filter by, so it delivers both key-downs, each on the main
    // queue.
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

} // namespace CGEventTapManagerTests
