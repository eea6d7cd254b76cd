/*
 * Checks how Mission Control opening and closing is detected and reported. An implementation
 * watches the system, through the Dock's notifications or the WindowManager's windows, and calls
 * handleEnter and handleExit on a delegate. MissionControlObserver is that delegate in normal use:
 * it keeps the current mode and publishes enters and exits to subscribers. The tests cover the
 * facade with a counting stub, each implementation by itself, and then both together against a
 * simulated machine. Much of the work is delayed, so the lengths of the pauses are part of what is
 * tested.
 */
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/MissionControlObserver27.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"

namespace MissionControlObserverTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Mode = WT::MissionControlMode;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// Stands in for a real watcher, so that the facade's calls to start, restart and stop can be
// counted without any system events.
struct CountingImplementation final : WT::MissionControlObserverImplementation {
    int starts = 0;
    int restarts = 0;
    int stops = 0;
    void startObserving() override { ++starts; }
    void restartObserving() override { ++restarts; }
    void stopObserving() override { ++stops; }
};

// The facade over the counting stub. The factory and both sinks capture this, so an instance has
// to stay where it was constructed.
struct Facade {
    std::shared_ptr<CountingImplementation> implementation = std::make_shared<CountingImplementation>();
    Combine::PassthroughSubject<WT::WakeEvent> wakes;
    std::shared_ptr<WT::MissionControlObserver> observer;
    int enters = 0;
    int exits = 0;
    // Declared last and therefore destroyed first, so the sinks are cancelled while the counters
    // they write to still exist.
    std::vector<Combine::AnyCancellable> subscriptions;

    Facade() {
        // The stub has no events to report, so the delegate handed to the factory is ignored and
        // the test calls handleEnter and handleExit itself.
        observer = WT::MissionControlObserver::make([this](auto) { return implementation; }, wakes.eraseToAnyPublisher());
        subscriptions.push_back(observer->enterPublisher().sink([this] { ++enters; }));
        subscriptions.push_back(observer->exitPublisher().sink([this] { ++exits; }));
    }
};

} // namespace

// This fixture hides the class under test inside the namespace, which is why the tests spell that
// one WT::MissionControlObserver.
class MissionControlObserver : public WindowToolsTesting::MonitoringMac {};

TEST_F(MissionControlObserver, EnterAndExitArePublishedOnlyOnChange) {
    TestRuntime::run([]() -> Task<void> {
        Facade f;
        EXPECT_EQ(f.implementation->starts, 1);
        f.observer->handleEnter(Mode::showAllWindows);
        f.observer->handleEnter(Mode::showAllWindows);
        f.observer->handleEnter(Mode::showDesktop);
        co_await pause(0.001);
        // Three enters give one event: the repeat changes nothing, and going from all windows to
        // the desktop while already active updates the mode without publishing.
        EXPECT_EQ(f.enters, 1);
        EXPECT_EQ(f.observer->currentMissionControlMode(), Mode::showDesktop);
        EXPECT_TRUE(f.observer->isActive());

        f.observer->handleExit(false);
        f.observer->handleExit(false);
        co_await pause(0.001);
        EXPECT_EQ(f.exits, 1);
        // Forced exits without a known enter: at most one per 0.3 s after the last published one.
        co_await pause(0.199);
        f.observer->handleExit(true);
        co_await pause(0.1);
        f.observer->handleExit(true);
        co_await pause(0.001);
        EXPECT_EQ(f.exits, 2);
        EXPECT_FALSE(f.observer->isActive());

        // Waking from sleep makes the facade restart its implementation rather than create a new
        // one.
        f.wakes.send(WT::WakeEvent{});
        co_await pause(0.001);
        EXPECT_EQ(f.implementation->restarts, 1);
    });
}

TEST_F(MissionControlObserver, TheDocksNotificationsDriveTheLegacyObserver) {
    TestRuntime::run([]() -> Task<void> {
        std::shared_ptr<WT::MissionControlObserverLegacy> legacy;
        Combine::PassthroughSubject<WT::WakeEvent> wakes;
        auto observer = WT::MissionControlObserver::make(
            [&](std::weak_ptr<WT::MissionControlObserverDelegate> delegate) {
                // Keeps a second reference to the implementation, so the test can feed it
                // notifications directly while the facade owns it too.
                legacy = WT::MissionControlObserverLegacy::make(std::move(delegate));
                return legacy;
            },
            wakes.eraseToAnyPublisher());
        // Registration with the Dock finishes after make has returned; until then
        // registeredNotifications may still be empty.
        co_await pause(0.1);
        auto registered = legacy->registeredNotifications();
        CO_ASSERT_TRUE(registered.has_value());
        EXPECT_EQ(*registered, WT::MissionControlObserverLegacy::allNotifications());

        // The mode is checked without a pause, because handleNotification passes it on to the
        // facade before it returns. A name it does not know leaves the mode as it was.
        legacy->handleNotification("AXExposeShowFrontWindows");
        EXPECT_EQ(observer->currentMissionControlMode(), Mode::showFrontWindows);
        legacy->handleNotification("AXSomethingElse");
        EXPECT_EQ(observer->currentMissionControlMode(), Mode::showFrontWindows);
        legacy->handleNotification("AXExposeExit");
        EXPECT_FALSE(observer->isActive());

        // A stop right after a restart: the setup loses its token and leaves nothing behind.
        legacy->restartObserving();
        legacy->stopObserving();
        co_await pause(0.1);
        EXPECT_FALSE(legacy->registeredNotifications());
    });
}

TEST(MissionControlObserver27, WindowManagerLevelsGiveTheMode) {
    auto window = [](std::int32_t pid, std::int64_t layer) {
        WT::CGWindowInfo info;
        info.ownerPID = pid;
        info.layer = layer;
        return info;
    };
    struct Case {
        std::vector<WT::CGWindowInfo> windows;
        Mode mode;
    };
    // Windows of process 50 decide, and process 60 shows that others are ignored. Level 19 alone
    // means front windows, but 17 or 18 beside it takes precedence and means all windows or the
    // desktop. Level 14 alone gives no mode here, although a newly created window at that level
    // does report an enter in the test further down.
    const std::vector<Case> cases{
        {{window(50, 19), window(50, 17)}, Mode::showAllWindows},
        {{window(50, 19)}, Mode::showFrontWindows},
        {{window(50, 18), window(50, 19)}, Mode::showDesktop},
        {{window(50, 14)}, Mode::inactive},
        {{window(60, 19), window(60, 18)}, Mode::inactive},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(WT::MissionControlObserver27::mode(test.windows, 50), test.mode);
    }
}

namespace {

// Records what an implementation reports before the facade filters it, so repeated enters and
// exits without an enter stay visible.
struct RecordingDelegate final : WT::MissionControlObserverDelegate {
    std::mutex mutex;
    std::vector<std::string> calls;
    Mode mode = Mode::inactive;
    void handleEnter(Mode entered) override {
        std::lock_guard lock(mutex);
        mode = entered;
        calls.push_back("enter " + WT::description(entered));
    }
    void handleExit(bool) override {
        std::lock_guard lock(mutex);
        mode = Mode::inactive;
        calls.push_back("exit");
    }
    Mode currentMissionControlMode() const override { return mode; }
    // Empties the record as it returns it, so each expectation sees just the calls made since the
    // previous one.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

} // namespace

class MissionControlObserver27Mac : public WindowToolsTesting::MonitoringMac {
protected:
    // Creates a window owned by the WindowManager process, as ownership is what makes the observer
    // take notice. It is on all spaces, so it stays present whichever desktop is shown.
    Simulator::WindowID windowManagerWindow(CGWindowLevel level) {
        auto spec = Simulator::WindowSpec::titled("Exposé", CGRectMake(0, 0, 1440, 900));
        spec.level = level;
        spec.onAllSpaces = true;
        return machine->createWindow(*machine->processForBundleIdentifier("com.apple.WindowManager"), spec);
    }
};

TEST_F(MissionControlObserver27Mac, WindowManagerWindowsOpenAndCloseMissionControl) {
    TestRuntime::run([this]() -> Task<void> {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto observer = WT::MissionControlObserver27::make(delegate);
        // There is no facade here to start the implementation, so the test does it.
        observer->startObserving();
        co_await pause(0.2);
        CO_ASSERT_TRUE(observer->observerState().has_value());
        // The first refresh finds Mission Control closed.
        EXPECT_EQ(delegate->taken(), std::vector<std::string>{"exit"});

        // Another application's window at level 14 means nothing.
        auto other = Simulator::WindowSpec::titled("Panel", CGRectMake(0, 0, 400, 300));
        other.level = 14;
        machine->createWindow(*machine->processForBundleIdentifier("com.example.editor"), other);
        co_await pause(0.2);
        EXPECT_TRUE(delegate->taken().empty());

        auto grid = windowManagerWindow(14);
        co_await pause(0.01);
        // The enter arrives within 0.01 s, sooner than the 0.08 s a refresh waits, so creating a
        // window at level 14 is acted on directly.
        EXPECT_EQ(delegate->taken(), std::vector<std::string>{"enter showAllWindows"});
        // A window at another level is looked at through a refresh: 19 with 14 is still all windows.
        auto shield = windowManagerWindow(19);
        co_await pause(0.05);
        EXPECT_TRUE(delegate->taken().empty());
        co_await pause(0.05);
        // The same mode is reported a second time. The implementation does not filter repeats;
        // that is left to the facade.
        EXPECT_EQ(delegate->taken(), std::vector<std::string>{"enter showAllWindows"});

        machine->closeWindow(grid);
        machine->closeWindow(shield);
        // Two windows close, but the wait for the refresh merges both changes into a single exit.
        co_await pause(0.2);
        EXPECT_EQ(delegate->taken(), std::vector<std::string>{"exit"});

        // A burst of desktop changes gives one refresh, 0.08 s after the last.
        auto desktops = machine->spaces(1);
        // The changes are 0.02 s apart, so each one starts the 0.08 s delay again. After the loop
        // 0.02 s have passed since the last change; 0.05 s more makes 0.07 and nothing has come
        // yet, and another 0.02 s makes 0.09 and the refresh has run.
        for (int i = 0; i < 5; ++i) {
            machine->showSpace(desktops[i % 2].id);
            co_await pause(0.02);
        }
        co_await pause(0.05);
        EXPECT_TRUE(delegate->taken().empty());
        co_await pause(0.02);
        EXPECT_EQ(delegate->taken(), std::vector<std::string>{"exit"});
        // Delayed work the change started (the desktops cache's refresh) runs before the test's Mac goes.
        co_await pause(1);
    });
}

TEST_F(MissionControlObserver27Mac, ItsProceduresGoWithIt) {
    TestRuntime::run([]() -> Task<void> {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto observer = WT::MissionControlObserver27::make(delegate);
        observer->startObserving();
        // Its setup on the WindowManager's worker is done and holds it no more.
        co_await pause(0.2);
        CO_ASSERT_TRUE(observer->observerState().has_value());
        // The raw address is kept as part of the registration's identity. After the reset it is
        // passed on for comparison and must not be dereferenced.
        void* context = observer.get();
        auto procedure = reinterpret_cast<void*>(&WT::MissionControlObserver27::notifyProc);
        // Drops the last strong reference, so the destructor has to remove the procedures itself.
        // With the setup still running, the observer could outlive this line and the check below
        // would be meaningless.
        observer.reset();
        for (auto event : WT::MissionControlObserver27::allEvents()) {
            // Nothing is left to remove: the window server no longer calls into the gone observer.
            EXPECT_NE(WT::SkyLightUtils::removeNotifyProc(procedure, static_cast<std::uint32_t>(event), context),
                      kCGErrorSuccess);
        }
    });
}

namespace {

// The facade over one implementation, counting what it publishes.
struct ObservedFacade {
    Combine::PassthroughSubject<WT::WakeEvent> wakes;
    std::shared_ptr<WT::MissionControlObserver> observer;
    int enters = 0;
    int exits = 0;
    std::vector<Combine::AnyCancellable> subscriptions;

    // Takes the factory from the caller, so that both real implementations go through the same
    // checks. The sinks capture this, so the struct is passed on by reference and not moved.
    explicit ObservedFacade(WT::MissionControlObserver::ImplementationFactory factory) {
        observer = WT::MissionControlObserver::make(std::move(factory), wakes.eraseToAnyPublisher());
        subscriptions.push_back(observer->enterPublisher().sink([this] { ++enters; }));
        subscriptions.push_back(observer->exitPublisher().sink([this] { ++exits; }));
    }
};

struct MachineCase {
    Simulator::MissionControlMode machineMode;
    Mode observedMode;
};

const std::vector<MachineCase> machineCases{
    {Simulator::MissionControlMode::allWindows, Mode::showAllWindows},
    {Simulator::MissionControlMode::frontWindows, Mode::showFrontWindows},
    {Simulator::MissionControlMode::desktop, Mode::showDesktop},
};

// Opens and closes the machine's Mission Control in each mode; the facade must report each opening and closing
// once, with the mode, by the time the machine's animations and the observer's own delays are over.
Task<void> openAndCloseInEveryMode(Simulator::Machine& machine, ObservedFacade& facade) {
    // The counters run on across the rounds, so after the second mode both must stand at 2. An
    // extra or missing event therefore shows up, but the facade has to arrive with both counters
    // at 0.
    int round = 0;
    for (const auto& test : machineCases) {
        ++round;
        machine.openMissionControl(test.machineMode);
        co_await pause(0.6);
        EXPECT_EQ(facade.enters, round) << WT::description(test.observedMode);
        EXPECT_EQ(facade.observer->currentMissionControlMode(), test.observedMode);
        machine.closeMissionControl();
        co_await pause(0.5);
        EXPECT_EQ(facade.exits, round) << WT::description(test.observedMode);
        EXPECT_FALSE(facade.observer->isActive());
    }
}

} // namespace

TEST_F(MissionControlObserver, FollowsTheMachinesMissionControlThroughTheDock) {
    TestRuntime::run([this]() -> Task<void> {
        ObservedFacade facade([](std::weak_ptr<WT::MissionControlObserverDelegate> delegate) {
            return WT::MissionControlObserverLegacy::make(std::move(delegate));
        });
        // Gives the Dock registration time to finish; an opening before that could go unnoticed.
        co_await pause(0.1);
        co_await openAndCloseInEveryMode(*machine, facade);
    });
}

TEST_F(MissionControlObserver, FollowsTheMachinesMissionControlThroughTheWindowManager) {
    TestRuntime::run([this]() -> Task<void> {
        ObservedFacade facade([](std::weak_ptr<WT::MissionControlObserverDelegate> delegate) {
            return WT::MissionControlObserver27::make(std::move(delegate));
        });
        co_await pause(0.2);
        // The first refresh found it closed, with nothing to publish.
        EXPECT_EQ(facade.exits, 0);
        co_await openAndCloseInEveryMode(*machine, facade);
        // Escape closes it as well.
        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await pause(0.6);
        Simulator::SyntheticEvent escape;
        escape.type = 10;
        escape.keyCode = 53;
        machine->postEvent(escape);
        co_await pause(0.5);
        // Three exits come from the three modes and the fourth from Escape.
        EXPECT_EQ(facade.exits, 4);
        // Delayed work the changes started runs before the test's Mac goes.
        co_await pause(1);
    });
}

} // namespace MissionControlObserverTests
