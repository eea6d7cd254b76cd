#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Combine/Publishers/Empty.hpp"
#include "Platform/Combine/Publishers/Just.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace DisplayConnectionMonitorTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Monitor = WT::DisplayConnectionMonitor;
using Signal = Monitor::Signal;
using Names = std::set<std::string>;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// A monitor over displays and ready sets the test sets by hand.
struct Fixture {
    std::shared_ptr<std::optional<Names>> online;
    std::shared_ptr<Names> ready = std::make_shared<Names>();
    std::shared_ptr<bool> reconfiguring = std::make_shared<bool>(false);
    Combine::PassthroughSubject<Signal> signals;
    std::shared_ptr<Monitor> monitor;
    std::vector<Monitor::Change> changes;
    std::vector<Signal::Kind> lifecycle;
    std::vector<Combine::AnyCancellable> subscriptions;
    Concurrency::Instant start = Concurrency::ContinuousClock::now();
    std::vector<Concurrency::Duration> times;

    explicit Fixture(std::optional<Names> initial, Concurrency::Duration interval = Concurrency::milliseconds(150))
        : online(std::make_shared<std::optional<Names>>(std::move(initial))) {
        monitor = Monitor::make(
            signals.eraseToAnyPublisher(), [online = online] { return *online; }, [ready = ready] { return *ready; },
            interval, [reconfiguring = reconfiguring] { return *reconfiguring; },
            [] {
                return Combine::Just(Combine::Void{}).delay(Concurrency::seconds(30), Combine::ExecutorScheduler::mainActor());
            });
        subscriptions.push_back(monitor->changePublisher().sink([this](const Monitor::Change& change) {
            changes.push_back(change);
            times.push_back(Concurrency::ContinuousClock::now() - start);
        }));
        subscriptions.push_back(
            monitor->lifecyclePublisher().sink([this](const Signal& signal) { lifecycle.push_back(signal.kind); }));
    }

    void reconfigured(std::uint32_t flags = 0x10) {
        signals.send(Signal::reconfiguration({2, flags, 1}));
    }
};

} // namespace

class DisplayConnectionMonitor : public WindowToolsTesting::MonitoringMac {};

TEST_F(DisplayConnectionMonitor, APluggedDisplayIsPublishedOnceTheListHoldsStill) {
    TestRuntime::run([]() -> Task<void> {
        Fixture f(Names{"A"});
        f.ready->insert("A");
        f.signals.send(Signal::readinessChanged());
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0].generation, 0u);

        // The beginning of a reconfiguration alone starts nothing.
        f.reconfigured(0x1);
        co_await pause(1);
        EXPECT_EQ(f.changes.size(), 1u);
        *f.online = Names{"A", "B"};
        f.start = Concurrency::ContinuousClock::now();
        f.reconfigured();
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 2u);
        EXPECT_EQ(f.changes[1].connectedDisplayIdentifiers, (Names{"A", "B"}));
        EXPECT_EQ(f.changes[1].newlyConnectedDisplayIdentifiers, Names{"B"});
        EXPECT_TRUE(f.changes[1].disconnectedDisplayIdentifiers.empty());
        EXPECT_EQ(f.changes[1].generation, 1u);
        EXPECT_EQ(f.changes[1].reconfiguration->flags, 0x10u);
        EXPECT_EQ(f.times[1], Concurrency::milliseconds(300));
    });
}

TEST_F(DisplayConnectionMonitor, AListThatNeverHoldsStillIsGivenUpAfterThirtySeconds) {
    TestRuntime::run([]() -> Task<void> {
        Fixture f(Names{"A"});
        int flips = 0;
        // Every reading differs from the one before.
        *f.online = Names{"A"};
        auto flipping = [&]() -> Task<void> {
            for (int i = 0; i < 400; ++i) {
                *f.online = (flips++ % 2) ? Names{"A"} : Names{"A", "B"};
                co_await pause(0.15);
            }
        };
        f.signals.send(Signal::reconfigured());
        co_await pause(0.075);
        co_await flipping();
        EXPECT_TRUE(f.changes.empty());
        EXPECT_FALSE(f.monitor->isSettling());
    });
}

TEST_F(DisplayConnectionMonitor, ReadinessPublishesTheSameSetsWhenDisplaysAreReady) {
    TestRuntime::run([]() -> Task<void> {
        Fixture f(Names{"A"});
        f.signals.send(Signal::readinessChanged());
        co_await pause(1);
        EXPECT_TRUE(f.changes.empty());
        f.ready->insert("A");
        f.signals.send(Signal::readinessChanged());
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0].connectedDisplayIdentifiers, Names{"A"});
        EXPECT_EQ(f.changes[0].generation, 0u);

        // With no display ready a readiness signal does nothing, also right after displays were ready.
        f.ready->clear();
        f.signals.send(Signal::readinessChanged());
        co_await pause(1);
        EXPECT_EQ(f.changes.size(), 1u);
        EXPECT_FALSE(f.monitor->isSettling());
    });
}

TEST_F(DisplayConnectionMonitor, DisplaysBackWithinTheRecoveryWindowAreNotNew) {
    TestRuntime::run([]() -> Task<void> {
        Fixture f(Names{"A", "B"});
        *f.ready = Names{"A", "B"};
        f.signals.send(Signal::sleep());
        f.signals.send(Signal::sleep());
        EXPECT_TRUE(f.monitor->readyDisplayIdentifiers().empty());
        *f.online = Names{"A"};
        *f.ready = Names{"A"};
        f.signals.send(Signal::wake());
        f.signals.send(Signal::wake());
        EXPECT_EQ(f.lifecycle, (std::vector<Signal::Kind>{Signal::Kind::sleep, Signal::Kind::wake}));
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0].disconnectedDisplayIdentifiers, Names{"B"});

        *f.online = Names{"A", "B"};
        *f.ready = Names{"A", "B"};
        f.reconfigured();
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 2u);
        EXPECT_TRUE(f.changes[1].newlyConnectedDisplayIdentifiers.empty());

        // After another sleep, B returns only after the window has closed: new again.
        f.signals.send(Signal::sleep());
        *f.online = Names{"A"};
        f.signals.send(Signal::wake());
        co_await pause(31);
        *f.online = Names{"A", "B"};
        f.reconfigured();
        co_await pause(1);
        EXPECT_EQ(f.changes.back().newlyConnectedDisplayIdentifiers, Names{"B"});
    });
}

TEST_F(DisplayConnectionMonitor, WithoutASettleIntervalOrABaseline) {
    TestRuntime::run([]() -> Task<void> {
        Fixture immediate(Names{"A"}, Concurrency::Duration::zero());
        *immediate.online = Names{"A", "B"};
        immediate.reconfigured();
        CO_ASSERT_EQ(immediate.changes.size(), 1u);
        EXPECT_EQ(immediate.changes[0].newlyConnectedDisplayIdentifiers, Names{"B"});

        Fixture unreadable(std::nullopt, Concurrency::Duration::zero());
        *unreadable.online = Names{"A"};
        unreadable.reconfigured();
        CO_ASSERT_EQ(unreadable.changes.size(), 1u);
        EXPECT_TRUE(unreadable.changes[0].newlyConnectedDisplayIdentifiers.empty());
        EXPECT_TRUE(unreadable.changes[0].disconnectedDisplayIdentifiers.empty());
        EXPECT_EQ(unreadable.changes[0].generation, 1u);
        co_return;
    });
}

TEST_F(DisplayConnectionMonitor, AnUnreadableListSettlesNothingUntilItCanBeReadAgain) {
    TestRuntime::run([]() -> Task<void> {
        Fixture f(Names{"A"});
        f.ready->insert("A");
        // A display coming or going whose UUID cannot be read yet: nothing half-read is published.
        *f.online = std::nullopt;
        f.reconfigured();
        co_await pause(5);
        EXPECT_TRUE(f.changes.empty());
        EXPECT_TRUE(f.monitor->isSettling());

        *f.online = Names{"A", "B"};
        co_await pause(1);
        CO_ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0].newlyConnectedDisplayIdentifiers, Names{"B"});
        EXPECT_FALSE(f.monitor->isSettling());
    });
}

// The Mac gives a display the world names no UUID for one of its own: the monitor publishes it once and then rests.
TEST_F(DisplayConnectionMonitor, ADisplayWithoutAUUIDOfItsOwnSettlesUnderTheMacs) {
    TestRuntime::run([this]() -> Task<void> {
        Combine::PassthroughSubject<Signal> signals;
        auto monitor = Monitor::make(
            signals.eraseToAnyPublisher(), [] { return Monitor::onlineDisplayIdentifiers(); },
            [] { return Names{"DISPLAY-A"}; }, Concurrency::milliseconds(150), [] { return false; },
            [] { return Combine::Empty<Combine::Void>().eraseToAnyPublisher(); });
        std::vector<Monitor::Change> changes;
        auto recording = monitor->changePublisher().sink([&](const Monitor::Change& change) { changes.push_back(change); });

        Simulator::DisplaySpec spec;
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        auto id = machine->connectDisplay(spec);
        auto uuid = CFUUIDCreateString(nullptr, CGDisplayCreateUUIDFromDisplayID(id));
        EXPECT_TRUE(Foundation::UUID::fromString(uuid)) << uuid;
        EXPECT_EQ(Monitor::onlineDisplayIdentifiers(), (Names{"DISPLAY-A", "DISPLAY-B", uuid}));
        signals.send(Signal::reconfiguration({id, 0x10, 1}));
        co_await pause(5);
        CO_ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].newlyConnectedDisplayIdentifiers, Names{uuid});
        EXPECT_FALSE(monitor->isSettling());
    });
}

TEST_F(DisplayConnectionMonitor, TheSharedMonitorFollowsTheMac) {
    TestRuntime::run([this]() -> Task<void> {
        auto monitor = Monitor::shared();
        std::vector<Monitor::Change> changes;
        auto subscription = monitor->changePublisher().sink([&](const Monitor::Change& change) { changes.push_back(change); });
        co_await pause(2);
        EXPECT_EQ(monitor->readyDisplayIdentifiers(), (Names{"DISPLAY-A", "DISPLAY-B"}));
        changes.clear();

        Simulator::DisplaySpec spec;
        spec.uuid = "DISPLAY-C";
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        auto display = machine->connectDisplay(spec);
        co_await pause(20);
        auto added = std::find_if(changes.begin(), changes.end(),
                                  [](const auto& change) { return !change.newlyConnectedDisplayIdentifiers.empty(); });
        CO_ASSERT_TRUE(added != changes.end());
        EXPECT_EQ(added->newlyConnectedDisplayIdentifiers, Names{"DISPLAY-C"});
        EXPECT_EQ(monitor->readyDisplayIdentifiers(), (Names{"DISPLAY-A", "DISPLAY-B", "DISPLAY-C"}));

        changes.clear();
        machine->disconnectDisplay(display);
        co_await pause(20);
        auto removed = std::find_if(changes.begin(), changes.end(),
                                    [](const auto& change) { return !change.disconnectedDisplayIdentifiers.empty(); });
        CO_ASSERT_TRUE(removed != changes.end());
        EXPECT_EQ(removed->disconnectedDisplayIdentifiers, Names{"DISPLAY-C"});

        // A sleep with a staged wake: ready displays are reported again once everything is back.
        machine->setWakeStages({Concurrency::seconds(2), Concurrency::seconds(3), true});
        machine->sleep();
        co_await pause(2);
        EXPECT_TRUE(monitor->readyDisplayIdentifiers().empty());
        changes.clear();
        machine->wake();
        co_await pause(40);
        CO_ASSERT_TRUE(!changes.empty());
        EXPECT_EQ(monitor->readyDisplayIdentifiers(), (Names{"DISPLAY-A", "DISPLAY-B"}));
        EXPECT_TRUE(changes.back().newlyConnectedDisplayIdentifiers.empty());
    });
}

} // namespace DisplayConnectionMonitorTests
