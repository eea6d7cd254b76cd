/*
 * Tests a gate that says when windows may be managed again after sleep, display changes or a
 * locked session. Disturbances close it, and a wake event with ready displays opens it again; the
 * window server is then checked until it is stable or a time limit ends, and the state published
 * names the weightiest disturbance since the gate closed. The tests send these events by hand
 * through the Gate helper and read the state between pauses. The last two call the static
 * functions behind the stability check directly, with made-up windows and with a simulated
 * application that hangs.
 */
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/TimerPublisher.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <chrono>
#include <future>

namespace WindowManagementReadinessTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using State = WT::WMReadinessState;
using Event = WT::WakeDisplayReconfigurationEvent;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// Describes one display, "A", that is present and active in both variants. The variant that is not
// ready differs in the desktops alone: those of "A" are unresolved and the wait for them has timed
// out.
WT::WakeEvent wakeEvent(bool ready) {
    WT::WakeEvent event;
    WT::WakeDisplayHardwareReadinessSnapshot::Display display;
    display.displayID = 1;
    display.displayIdentifier = "A";
    display.frame = display.visibleFrame = CGRectMake(0, 0, 100, 100);
    display.isOnline = display.isActive = true;
    event.displayHardwareReadiness = WT::WakeDisplayHardwareReadinessSnapshot({"A"}, {display}, {});
    event.displaySpaceReadiness.currentDisplayIdentifiers = {"A"};
    if (!ready) {
        event.displaySpaceReadiness.unresolvedDisplayIdentifiers = {"A"};
        event.didTimeoutWaitingForDisplaySpaces = true;
    }
    return event;
}

// A gate over inputs the test sends by hand, ticking every 0.5 s on the main actor.
struct Gate {
    // One subject for each kind of event the gate listens to. Sending on a subject is the test's
    // way of making that event happen.
    Combine::PassthroughSubject<WT::WakeEvent> wakes;
    Combine::PassthroughSubject<Combine::Void> sleeps;
    Combine::PassthroughSubject<Combine::Void> parameters;
    Combine::PassthroughSubject<bool> session;
    Combine::PassthroughSubject<Event> reconfigurations;
    // Shared with the closures given to the gate, so a test can change the answers after the gate
    // has been made. The flags are atomic, so they may be read from whichever thread runs a check.
    std::shared_ptr<std::atomic<bool>> stable = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> displaysReady = std::make_shared<std::atomic<bool>>(true);
    // Empty at first, so the check made while the gate is being built runs without a hook.
    std::shared_ptr<std::function<void()>> duringCheck = std::make_shared<std::function<void()>>();
    std::shared_ptr<WT::WindowManagementReadiness> gate;
    std::vector<State> states;
    // Declared after the states it fills: members are destroyed in reverse order, so the
    // subscription ends before the vector goes away.
    Combine::AnyCancellable recording;

    Gate() {
        WT::WindowManagementReadiness::Inputs inputs;
        inputs.wakeEvents = wakes.eraseToAnyPublisher();
        inputs.sleepEvents = sleeps.eraseToAnyPublisher();
        inputs.screenParameterEvents = parameters.eraseToAnyPublisher();
        inputs.sessionReadinessEvents = session.eraseToAnyPublisher();
        inputs.displayReconfigurationEvents = reconfigurations.eraseToAnyPublisher();
        inputs.currentwindowManagementReadiness = [ready = displaysReady] { return ready->load(); };
        inputs.evaluatesInitialwindowManagementReadiness = false;
        // A factory, not a publisher: each call gives a new timer.
        inputs.tickPublisher = [] {
            return Foundation::TimerPublisher(Concurrency::milliseconds(500), Combine::ExecutorScheduler::mainActor())
                .eraseToAnyPublisher();
        };
        inputs.now = [] { return Foundation::Date::now(); };
        inputs.isWindowServerStable = [stable = stable, during = duringCheck] {
            if (*during) {
                (*during)();
            }
            return stable->load();
        };
        gate = WT::WindowManagementReadiness::make(inputs);
        // The subscription delivers the current state at once, so the recorded list starts with
        // the state the gate was built in. The closure holds this object's address, so a Gate must
        // stay where it was constructed.
        recording = gate->statePublisher().sink([this](State state) { states.push_back(state); });
    }
};

} // namespace

class WindowManagementReadiness : public WindowToolsTesting::MonitoringMac {};

// Everything happens inside send(): the state is read right after each event, without a pause in
// between.
TEST_F(WindowManagementReadiness, SleepClosesTheGateAndAReadyWakeOpensIt) {
    TestRuntime::run([]() -> Task<void> {
        Gate gate;
        // Open from the start, the server stable: ready before anything happens.
        EXPECT_EQ(gate.gate->state(), State::wakeAndStable);
        gate.sleeps.send();
        EXPECT_EQ(gate.gate->state(), State::unstable);
        // The window server is checked at once when the gate opens, before the wake's delivery returns.
        gate.wakes.send(wakeEvent(true));
        EXPECT_EQ(gate.gate->state(), State::wakeAndStable);
        EXPECT_EQ(gate.states, (std::vector<State>{State::wakeAndStable, State::unstable, State::wakeAndStable}));
        // Nothing in this body is awaited, so this statement is what makes the lambda a coroutine.
        co_return;
    });
}

// The order of weight is sleep, then an added display, then changed screen parameters. The
// heaviest since closing wins, not the latest: with a sleep between the parameters and the added
// display, the wake state is published. A reconfiguration that begins and completes without adding
// or removing a display counts as a parameter change.
TEST_F(WindowManagementReadiness, TheGateReopensWithTheWeightiestDisturbance) {
    struct Case {
        const char* name;
        std::vector<std::function<void(Gate&)>> inputs;
        State expected;
    };
    auto parameters = [](Gate& g) { g.parameters.send(); };
    auto added = [](Gate& g) { g.reconfigurations.send(Event::displayAdded); };
    auto began = [](Gate& g) { g.reconfigurations.send(Event::began); };
    auto completed = [](Gate& g) { g.reconfigurations.send(Event::completed); };
    auto sleep = [](Gate& g) { g.sleeps.send(); };
    const std::vector<Case> cases{
        {"parameters then added", {parameters, added}, State::displayConfigurationAndStable},
        {"added then parameters", {added, parameters}, State::displayConfigurationAndStable},
        {"a sleep in between", {parameters, sleep, added}, State::wakeAndStable},
        {"neither added nor removed", {began, completed}, State::screenParametersUpdateAndStable},
    };
    for (const auto& test : cases) {
        TestRuntime::run([&]() -> Task<void> {
            // A new gate for each case, because the weight gathered in one case would carry over
            // into the next.
            Gate gate;
            for (const auto& input : test.inputs) {
                input(gate);
            }
            // Any of these inputs closes the gate at once, whatever its weight.
            EXPECT_EQ(gate.gate->state(), State::unstable) << test.name;
            gate.wakes.send(wakeEvent(true));
            co_await pause(0.001);
            EXPECT_EQ(gate.gate->state(), test.expected) << test.name;
        });
    }
}

// Locking and unlocking surround the sleep here. The unlock ends the lock but says nothing about
// the displays, so the gate still waits for a wake event.
TEST_F(WindowManagementReadiness, AnUnlockAloneDoesNotReopenTheGate) {
    TestRuntime::run([]() -> Task<void> {
        Gate gate;
        gate.parameters.send();
        gate.session.send(false);
        gate.sleeps.send();
        gate.session.send(true);
        // One second covers two ticks of the timer, so an opening on the next tick would show.
        co_await pause(1);
        EXPECT_EQ(gate.gate->state(), State::unstable);
        gate.wakes.send(wakeEvent(true));
        co_await pause(0.001);
        // The sleep outweighs the parameter change that first closed the gate.
        EXPECT_EQ(gate.gate->state(), State::wakeAndStable);
    });
}

// The server stays unstable throughout, so what opens the gate here is the time limit alone.
TEST_F(WindowManagementReadiness, AnUnsettledWindowServerIsWaitedForTenSecondsAtMost) {
    TestRuntime::run([]() -> Task<void> {
        Gate gate;
        gate.stable->store(false);
        gate.parameters.send();
        auto reopened = Concurrency::ContinuousClock::now();
        gate.wakes.send(wakeEvent(true));
        // With ticks every 0.5 s, the last one before this point is at 9.5 s, still inside the
        // limit. The tick at 10 s falls into the next pause, and the state is then published
        // without a stable server.
        co_await pause(9.9);
        EXPECT_EQ(gate.gate->state(), State::unstable);
        co_await pause(0.2);
        EXPECT_EQ(gate.gate->state(), State::screenParametersUpdateAndStable);
        // 9.9 s and 0.2 s make 10.1 s: the clock moved by the pauses and by nothing else, so the
        // limit was measured exactly.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - reopened, Concurrency::milliseconds(10100));

        // The gate closes during a wait: that wait publishes nothing.
        gate.sleeps.send();
        // Starts a second wait, since the server is still marked unstable.
        gate.wakes.send(wakeEvent(true));
        co_await pause(2);
        gate.sleeps.send();
        // Well past the ten seconds of the abandoned wait: had its limit survived the closing, the
        // gate would have opened by now.
        co_await pause(20);
        EXPECT_EQ(gate.gate->state(), State::unstable);
    });
}

// The check asks other applications and may take long, so a thread that reads the state meanwhile
// must not be held up.
TEST_F(WindowManagementReadiness, NoLockIsHeldWhileTheWindowServerIsChecked) {
    TestRuntime::run([]() -> Task<void> {
        Gate gate;
        bool answered = false;
        *gate.duringCheck = [&] {
            // Another thread reads the state while the check runs; it must not wait for the check.
            auto reading = std::async(std::launch::async, [&] { return gate.gate->state(); });
            // Becomes true only if the other thread's call returns while this check is still
            // running, which a lock held around the check would prevent.
            answered = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        };
        // The gate starts open, so it is closed first; the wake then opens it and sets off a check
        // with the hook in place.
        gate.sleeps.send();
        gate.wakes.send(wakeEvent(true));
        co_await pause(0.001);
        EXPECT_TRUE(answered);
        EXPECT_EQ(gate.gate->state(), State::wakeAndStable);
        *gate.duringCheck = nullptr;
    });
}

TEST_F(WindowManagementReadiness, AfterATimedOutWakeOnlyAnotherWakeReopensTheGate) {
    TestRuntime::run([]() -> Task<void> {
        Gate gate;
        gate.sleeps.send();
        // Set before the wake, so the direct question about the displays and the wake event agree
        // that they are not ready.
        gate.displaysReady->store(false);
        gate.wakes.send(wakeEvent(false));
        co_await pause(1);
        EXPECT_EQ(gate.gate->state(), State::unstable);
        // The displays come back, and the reconfiguration that brought them ends: the gate stays closed until the
        // wake publisher's next run says they are ready.
        gate.displaysReady->store(true);
        gate.reconfigurations.send(Event::completed);
        // Far longer than the ten seconds a stability wait can last, so the closed gate is not
        // just a wait that has yet to end.
        co_await pause(60);
        EXPECT_EQ(gate.gate->state(), State::unstable);
        gate.wakes.send(wakeEvent(true));
        EXPECT_EQ(gate.gate->state(), State::wakeAndStable);
    });
}

TEST_F(WindowManagementReadiness, TheCheckedApplicationIsTheOneWithTheMostLargeWindows) {
    // The defaults describe an ordinary window, on layer 0 and opaque, so each call below spells
    // out only what makes its window different.
    auto window = [](CGWindowID number, std::int32_t pid, CGRect bounds, std::int64_t layer = 0,
                     std::optional<double> alpha = 1.0) {
        WT::CGWindowInfo info;
        info.windowNumber = number;
        info.ownerPID = pid;
        info.bounds = bounds;
        info.layer = layer;
        info.alpha = alpha;
        return info;
    };
    auto big = CGRectMake(0, 0, 400, 300);
    // Records which applications are asked and in what order, which shows that the others were
    // left alone.
    std::vector<std::int32_t> asked;
    // Stands in for the Accessibility query. Application 10 has a desktop for each window and
    // counts as stable, the windows of 20 have none and make it unstable, and 30 gives no answer
    // at all.
    auto states = [&](std::int32_t pid, const std::set<std::uint32_t>& numbers)
        -> std::optional<std::vector<WT::WindowManagementAXWindowState>> {
        asked.push_back(pid);
        if (pid == 30) {
            return std::nullopt;
        }
        std::vector<WT::WindowManagementAXWindowState> list;
        for (auto number : numbers) {
            list.push_back({number, pid == 10 ? std::optional<std::uint64_t>(5) : std::nullopt});
        }
        return list;
    };
    // Nothing large, opaque and ordinary: stable without asking anyone.
    EXPECT_TRUE(WT::WindowManagementReadiness::isWindowServerStable(
        {window(1, 10, CGRectMake(0, 0, 49, 300)), window(2, 10, big, 0, std::nullopt), window(3, 10, big, 1),
         window(4, 10, big, 0, 0.0)},
        states));
    // Each of the four windows fails on one point: a width of 49, no alpha, layer 1, and an alpha
    // of 0.
    EXPECT_TRUE(asked.empty());
    // Two applications with two windows each: the frontmost one's.
    EXPECT_TRUE(WT::WindowManagementReadiness::isWindowServerStable(
        {window(1, 10, big), window(2, 20, big), window(3, 20, big), window(4, 10, big)}, states));
    // The same four windows with 20 in front. Both applications still have two, so the tie goes to
    // the one listed first, and its windows without a desktop make the result unstable.
    EXPECT_FALSE(WT::WindowManagementReadiness::isWindowServerStable(
        {window(2, 20, big), window(1, 10, big), window(3, 20, big), window(4, 10, big)}, states));
    // An application without Accessibility windows is not stable.
    EXPECT_FALSE(WT::WindowManagementReadiness::isWindowServerStable({window(1, 30, big)}, states));
    // One question for each call that had a candidate. The application that lost the tie was not
    // asked.
    EXPECT_EQ(asked, (std::vector<std::int32_t>{10, 20, 30}));
}

TEST_F(WindowManagementReadiness, AHungApplicationCostsTheCheckOnlyItsTimeout) {
    TestRuntime::run([this]() -> Task<void> {
        // The simulated world must have the editor running; without it there is no process to
        // dereference here.
        auto editor = *machine->processForBundleIdentifier("com.example.editor");
        auto windows = WT::CGWindowsUtils::windowInfos(kCGWindowListOptionOnScreenOnly);
        std::set<std::uint32_t> numbers;
        for (const auto& window : windows) {
            if (window.ownerPID == editor) {
                numbers.insert(window.windowNumber);
            }
        }
        auto states = WT::WindowManagementReadiness::axWindowStates(editor, numbers);
        CO_ASSERT_TRUE(states.has_value());
        EXPECT_EQ(states->size(), 2u);
        // A window without a desktop would count as unsettled, so the healthy application has to
        // give one for both of its windows.
        EXPECT_TRUE(std::all_of(states->begin(), states->end(), [](const auto& state) { return state.spaceID; }));

        // Reads the current behaviour and changes one flag, so the application's other settings
        // stay as they are.
        auto behaviour = machine->accessibilityBehaviour(editor);
        behaviour.hung = true;
        machine->setAccessibilityBehaviour(editor, behaviour);
        auto start = Concurrency::ContinuousClock::now();
        // A hung application gives no answer, which differs from an empty list: it means the
        // windows could not be read, not that there are none.
        EXPECT_FALSE(WT::WindowManagementReadiness::axWindowStates(editor, numbers));
        // The bound is for the whole call. Two windows were asked for, so the timeout must not add
        // up without limit over the windows.
        EXPECT_LE(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(300));
        co_return;
    });
}

} // namespace WindowManagementReadinessTests
