#include "WindowTools/Monitoring/MissionControlObserver.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Mode = WT::MissionControlMode;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

struct CountingImplementation final : WT::MissionControlObserverImplementation {
    int starts = 0;
    int restarts = 0;
    int stops = 0;
    void startObserving() override { ++starts; }
    void restartObserving() override { ++restarts; }
    void stopObserving() override { ++stops; }
};

struct Facade {
    std::shared_ptr<CountingImplementation> implementation = std::make_shared<CountingImplementation>();
    Combine::PassthroughSubject<WT::WakeEvent> wakes;
    std::shared_ptr<WT::MissionControlObserver> observer;
    int enters = 0;
    int exits = 0;
    std::vector<Combine::AnyCancellable> subscriptions;

    Facade() {
        observer = WT::MissionControlObserver::make([this](auto) { return implementation; }, wakes.eraseToAnyPublisher());
        subscriptions.push_back(observer->enterPublisher().sink([this] { ++enters; }));
        subscriptions.push_back(observer->exitPublisher().sink([this] { ++exits; }));
    }
};

} // namespace

class MissionControlObserver : public WindowToolsTesting::MonitoringMac {};

TEST_F(MissionControlObserver, EnterAndExitArePublishedOnlyOnChange) {
    TestRuntime::run([]() -> Task<void> {
        Facade f;
        EXPECT_EQ(f.implementation->starts, 1);
        f.observer->handleEnter(Mode::showAllWindows);
        f.observer->handleEnter(Mode::showAllWindows);
        f.observer->handleEnter(Mode::showDesktop);
        co_await pause(0.001);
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
                legacy = WT::MissionControlObserverLegacy::make(std::move(delegate));
                return legacy;
            },
            wakes.eraseToAnyPublisher());
        co_await pause(0.1);
        auto registered = legacy->registeredNotifications();
        CO_ASSERT_TRUE(registered.has_value());
        EXPECT_EQ(*registered, WT::MissionControlObserverLegacy::allNotifications());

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

