/*
 * Checks what a test run leaves behind and how the next run is affected: activity counts, parked
 * jobs, timers and the virtual clock. The runtime's state outlasts a single run, so most tests
 * here start several runs in a row and look at the later ones. Leftovers that cannot be settled
 * must come out as TestRuntimeLeftover. Runs that might stall go through finishesWithin, which
 * bounds them in real time, since virtual time is the very thing that may stand still.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Concurrency/tests/TestExecutors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace TestRuntimeTests {

using namespace Concurrency;
using testing::HasSubstr;
using ConcurrencyTesting::InlineExecutor;
using ConcurrencyTesting::ParkingExecutor;

// Runs `runs` on a thread of its own (the main actor's thread for the runs inside) and waits for it at most
// `limit`: a run that stalls fails the test instead of hanging the suite. Rethrows what `runs` throws.
bool finishesWithin(std::function<void()> runs, std::chrono::seconds limit) {
    // Shared with the thread, which may still be running after this function has given up and
    // returned; the promise must live until the last of the two lets go.
    auto outcome = std::make_shared<std::promise<void>>();
    auto finished = outcome->get_future();
    // Detached because joining would wait for a stalled run without limit, and destroying a
    // joinable std::thread terminates the process.
    std::thread([runs = std::move(runs), outcome] {
        try {
            runs();
            outcome->set_value();
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    }).detach();
    if (finished.wait_for(limit) != std::future_status::ready) {
        return false;
    }
    // The result is void; the call is here to rethrow an exception stored by the thread.
    finished.get();
    return true;
}

Task<std::vector<int>> sleepers() {
    std::vector<int> woke;
    // The sleeps follow one another in a single task, so the order is the listed one and not that
    // of length: 3, then 1, then 2 minutes, 360 virtual seconds in all.
    for (int minutes : {3, 1, 2}) {
        co_await Concurrency::sleep(seconds(60.0 * minutes));
        woke.push_back(minutes);
    }
    co_return woke;
}

TEST(TestRuntime, AHopToAnInlineExecutorAndBackLeavesNothingThatHoldsALaterRunsClock) {
    auto realStart = std::chrono::steady_clock::now();
    std::vector<int> woke;
    bool finished = finishesWithin(
        [&] {
            TestRuntime::run([]() -> Task<void> {
                InlineExecutor elsewhere;
                auto hopper = [&]() -> Task<void> { co_await hop(elsewhere); };
                co_await hopper();
                EXPECT_TRUE(elsewhere.isCurrent());
                co_await MainActor::hop();
                EXPECT_TRUE(MainActor::shared().isCurrent());
            });
            // This run finishes only if virtual time advances, and time holds still while work is
            // in flight. An activity left uncounted by the hops of the run before would block it
            // here.
            woke = TestRuntime::run([]() -> Task<std::vector<int>> { co_return co_await sleepers(); });
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(finished) << "the sleeping run never finished: virtual time stood still";
    EXPECT_EQ(woke, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Runtime::activityCount(), 0);
    // Real time: six virtual minutes must pass almost at once. The 20-second limit above just
    // keeps a stall from hanging the test.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
}

TEST(TestRuntime, JobsOfAnExecutorThatGoesAwayUnrunFailTheRunByName) {
    try {
        TestRuntime::run([]() -> Task<void> {
            auto parking = std::make_unique<ParkingExecutor>();
            parking->enqueue([] {});
            parking->enqueue([] {});
            // Destroys the executor while it still holds both jobs. The body goes on and ends
            // normally, so the failure has to come from the run itself.
            parking.reset();
            co_await Concurrency::sleep(seconds(1));
        });
        FAIL() << "the run did not fail";
    } catch (const TestRuntimeLeftover& error) {
        EXPECT_THAT(error.what(), HasSubstr("went away with 2 job(s) that never ran"));
    }
    // Reported once: the next run is not blamed for it.
    EXPECT_NO_THROW(TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(seconds(1)); }));
}

TEST(TestRuntime, TimersAndMainActorJobsOfARunDoNotOutliveIt) {
    // The flags are shared with the callbacks, which run or are dropped after the body that set
    // them has ended.
    auto soon = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto ended = TestRuntime::run([=]() -> Task<Instant> {
        // A debounce due soon after the test ends still completes; what is due long after never fires.
        Runtime::scheduleTimer(ContinuousClock::now() + seconds(30), [soon] { *soon = true; });
        Runtime::scheduleTimer(ContinuousClock::now() + seconds(90), [late] { *late = true; });
        // The body holds the main actor until it returns on the next line, so this job is still
        // queued when the task ends and the run has to carry it out afterwards.
        MainActor::shared().enqueue([ran] { *ran = true; });
        co_return ContinuousClock::now();
    });
    EXPECT_TRUE(soon->load());
    EXPECT_TRUE(ran->load());
    EXPECT_EQ(Runtime::pendingTimerCount(), 0u);
    // Between runs the clock reads where the task ended.
    EXPECT_EQ(ContinuousClock::now(), ended);
    // The clock goes 120 seconds past the end of the first run and so beyond the 90-second
    // deadline. The flag stays false because that timer was dropped, not merely delayed.
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(seconds(120)); });
    EXPECT_FALSE(late->load());

    // A timer set between runs (the clock standing where the last task ended) is no run's: it waits for a later
    // run's clock to reach it.
    auto between = std::make_shared<std::atomic<bool>>(false);
    Runtime::scheduleTimer(ContinuousClock::now() + seconds(1), [between] { *between = true; });
    // The timer is due in 1 second, nearer than the 30-second one that its own run still
    // completed, yet an empty run must not fire it.
    TestRuntime::run([]() -> Task<void> { co_return; });
    EXPECT_FALSE(between->load());
    // Sleeping 150 seconds carries the clock past the 1-second deadline, which shows the timer was
    // kept all along.
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(seconds(150)); });
    EXPECT_TRUE(between->load());
}

TEST(TestRuntime, WorkInFlightThatNeverEndsFailsTheRunAndTheNextInsteadOfStallingThem) {
    TestRuntime::Options options;
    // A short limit makes the expected failures come long before the 20-second guard.
    options.stallLimit = std::chrono::milliseconds(100);
    struct Case {
        const char* name;
        // Plain function pointers suffice because the lambdas capture nothing. Each pair moves the
        // activity count one way and back, so a case leaves it as it found it.
        void (*unbalance)();
        void (*rebalance)();
        const char* named;
    };
    const Case cases[] = {
        {"an activity never ended", [] { Runtime::beginActivity(); }, [] { Runtime::endActivity(); },
         "1 unit(s) of work in flight that never ended"},
        {"an activity ended twice", [] { Runtime::endActivity(); }, [] { Runtime::beginActivity(); },
         "below zero"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        bool finished = finishesWithin(
            [&] {
                auto run = [&] {
                    TestRuntime::run([&]() -> Task<void> {
                        test.unbalance();
                        co_return;
                    },
                                     options);
                };
                try {
                    run();
                    ADD_FAILURE() << "the run did not fail";
                } catch (const TestRuntimeLeftover& error) {
                    EXPECT_THAT(error.what(), HasSubstr(test.named));
                }
                try {
                    // The count is still off by one from the run before, so this run must be
                    // refused at the start rather than stall at its sleep.
                    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(seconds(1)); }, options);
                    ADD_FAILURE() << "the next run started";
                } catch (const TestRuntimeLeftover& error) {
                    EXPECT_THAT(error.what(), HasSubstr("cannot start"));
                }
                // The count belongs to the whole process, not to a run. Without this step the last
                // run, and the next case, would be refused as well; with it, the sleep below must
                // work again.
                test.rebalance();
                TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(seconds(1)); }, options);
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(finished);
    }
}

} // namespace TestRuntimeTests
