/*
 * Drives the termination, process-exit and sleep publishers against a simulated Mac and checks how
 * many events a subscriber gets, and from where. Each test body is a coroutine run by TestRuntime:
 * it subscribes first, then makes the machine kill a process or lock its screen, then sleeps
 * briefly. That sleep suspends the body, so deliveries queued on the main queue or main actor can
 * run before the counts are read.
 */
#include "WindowTools/Monitoring/ApplicationTerminationEventPublisher.hpp"
#include "WindowTools/Monitoring/ProcessExitPublisher.hpp"
#include "WindowTools/Monitoring/SleepEventPublisher.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace MonitoringTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Source = WT::ApplicationTerminationEvent::Source;

class ApplicationTerminationEventPublisher : public WindowToolsTesting::SimulatedMac {
protected:
    // Filled by the sink through a reference, so each test declares it before the subscription:
    // locals go in reverse order, and the subscription ends first.
    struct Seen {
        std::vector<WT::ApplicationTerminationEvent> events;
        bool completed = false;
    };

    // The caller must keep the returned cancellable, since letting go of it ends the subscription.
    Combine::AnyCancellable watch(std::int32_t pid, Seen& seen) {
        return WT::ApplicationTerminationEventPublisher(pid, Foundation::DispatchQueue::main())
            .sink([&seen](Combine::Completion) { seen.completed = true; },
                  [&seen](const WT::ApplicationTerminationEvent& event) { seen.events.push_back(event); });
    }
};

TEST_F(ApplicationTerminationEventPublisher, AnApplicationsExitArrivesFromBothSources) {
    TestRuntime::run([this]() -> Task<void> {
        auto app = startProcess("app", 1, true);
        Seen seen;
        auto subscription = watch(app, seen);
        machine->killProcess(app);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        // CO_ASSERT rather than ASSERT: the plain macro fails with a return statement, which a
        // coroutine may not contain.
        CO_ASSERT_EQ(seen.events.size(), 2u);
        int fromSource = 0;
        for (const auto& event : seen.events) {
            EXPECT_EQ(event.pid, app);
            // The order of the two events is left open, so they are told apart by source. Two
            // events with exactly one from the process source leave one for the workspace.
            if (event.source == Source::processSource) {
                ++fromSource;
                EXPECT_FALSE(event.application);
            } else {
                EXPECT_EQ(event.application->processIdentifier(), app);
            }
        }
        EXPECT_EQ(fromSource, 1);
        EXPECT_FALSE(seen.completed);
    });
}

TEST_F(ApplicationTerminationEventPublisher, AProcessTheWorkspaceDoesNotReportArrivesOnce) {
    TestRuntime::run([this]() -> Task<void> {
        auto helper = startProcess("helper");
        auto app = startProcess("app", 1, true);
        Seen seen;
        auto subscription = watch(helper, seen);
        // Another application's exit is not this one's.
        machine->killProcess(app);
        // Both exits fall before the same wait, so a single event shows that the first exit was
        // filtered out and not merely late.
        machine->killProcess(helper);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        CO_ASSERT_EQ(seen.events.size(), 1u);
        EXPECT_EQ(seen.events[0].source, Source::processSource);
        EXPECT_EQ(seen.events[0].pid, helper);
    });
}

TEST_F(ApplicationTerminationEventPublisher, WithoutAPositivePidOnlyTheWorkspaceIsHeard) {
    TestRuntime::run([this]() -> Task<void> {
        Seen seen;
        auto subscription = watch(0, seen);
        startProcess("app", 1, true);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        // kernel_task (pid 0) never exits; nothing watches its process.
        EXPECT_TRUE(seen.events.empty());
    });
}

TEST_F(ApplicationTerminationEventPublisher, CancellingBeforeTheExitStopsEverything) {
    TestRuntime::run([this]() -> Task<void> {
        auto app = startProcess("app", 1, true);
        Seen seen;
        auto subscription = watch(app, seen);
        // The wait below is as long as the one that brings both events in the first test, so an
        // empty list means they were stopped.
        subscription.cancel();
        machine->killProcess(app);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_TRUE(seen.events.empty());
    });
}

TEST_F(ApplicationTerminationEventPublisher, RepeatedDemandMakesOneSource) {
    TestRuntime::run([this]() -> Task<void> {
        auto helper = startProcess("helper");
        // A sink would ask for unlimited values at once. This subscriber only stores the
        // subscription and adds no demand of its own, so the test alone decides when and how much
        // to request.
        struct Counter : Combine::Subscriber<std::int32_t> {
            std::shared_ptr<Combine::Subscription> subscription;
            int values = 0;
            void receive(std::shared_ptr<Combine::Subscription> s) override { subscription = std::move(s); }
            Combine::Demand receive(const std::int32_t&) override {
                ++values;
                return Combine::Demand::none();
            }
            void receive(Combine::Completion) override {}
        };
        auto counter = std::make_shared<Counter>();
        WT::ProcessExitPublisher(helper, Foundation::DispatchQueue::main()).receive(counter);
        // The demand adds up to two. If the second request made a second source, its value would
        // be let through as well and the count would be 2.
        counter->subscription->request(Combine::Demand::max(1));
        counter->subscription->request(Combine::Demand::max(1));
        machine->killProcess(helper);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(counter->values, 1);
        counter->subscription->cancel();
    });
}

class SleepEventPublisher : public WindowToolsTesting::SimulatedMac {};

TEST_F(SleepEventPublisher, OneEventPerSecondTheFirstAtOnce) {
    TestRuntime::run([this]() -> Task<void> {
        int events = 0;
        auto subscription = WT::SleepEventPublisher(Combine::ExecutorScheduler::mainActor()).sink([&] { ++events; });
        // Lock and sleep come with no time between them, so the second falls within the second
        // opened by the first and is still held back after 500 ms.
        machine->lockScreen();
        machine->sleep();
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        EXPECT_EQ(events, 1);
        machine->wake();
        co_await Concurrency::sleep(Concurrency::seconds(2.5));
        // The count is read only now because the wait may have let a held-back event through; the
        // next lock must add exactly one to whatever it is.
        int before = events;
        machine->lockScreen();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(events, before + 1);
    });
}

} // namespace MonitoringTests
