#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace VirtualClockTests {

using namespace Concurrency;

namespace {
// Several tasks on different executors sleeping different amounts; returns the order they woke in.
std::vector<int> sleepers() {
    return TestRuntime::run([]() -> Task<std::vector<int>> {
        std::mutex mutex;
        std::vector<int> woke;
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            for (int minutes : {7, 10, 3, 5, 1}) {
                group.addTask(GlobalExecutor::shared(), [&, minutes]() -> Task<void> {
                    co_await Concurrency::sleep(seconds(60.0 * minutes));
                    std::lock_guard lock(mutex);
                    woke.push_back(minutes);
                });
            }
            co_await group.waitForAll();
        });
        co_return woke;
    });
}
} // namespace

TEST(VirtualClock, TenMinutesOfSleepCostNoRealTimeAndRepeatExactly) {
    auto realStart = std::chrono::steady_clock::now();
    auto first = sleepers();
    for (int run = 0; run < 5; ++run) {
        EXPECT_EQ(sleepers(), first);
    }
    EXPECT_EQ(first, (std::vector<int>{1, 3, 5, 7, 10}));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
}

TEST(VirtualClock, TimeAdvancesExactlyByTheSleptAmountAndWallClockFollows) {
    TestRuntime::run([]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto wallStart = WallClock::now();
        co_await Concurrency::sleep(seconds(600));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(600));
        EXPECT_EQ(WallClock::now() - wallStart, std::chrono::seconds(600));
    });
}

TEST(VirtualClock, TimeDoesNotJumpWhileWorkIsRunning) {
    TestRuntime::run([]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto timerFired = std::make_shared<std::atomic<bool>>(false);
        Runtime::scheduleTimer(start + seconds(30), [timerFired] { *timerFired = true; });
        // A busy job on the pool keeps the runtime active; the timer may not fire under it.
        auto busy = spawn(GlobalExecutor::shared(), [timerFired]() -> Task<bool> {
            for (int i = 0; i < 100000; ++i) {
                if (timerFired->load()) {
                    co_return false;
                }
            }
            co_return true;
        });
        EXPECT_TRUE(co_await busy.value());
        co_await Concurrency::sleep(seconds(31));
        EXPECT_TRUE(timerFired->load());
    });
}

// The thread whose job ends the last work in flight fires the timers then due itself: a pool thread and the
// main loop alike, at the timers' own deadline.
TEST(VirtualClock, TheJobThatLeavesTheRuntimeQuietFiresTheDueTimersOnItsOwnThread) {
    struct Fired {
        std::thread::id thread;
        Instant at;
    };
    std::thread::id poolThread;
    TestRuntime::run([&poolThread]() -> Task<void> {
        auto start = ContinuousClock::now();
        // Each job first waits for any other work to end (a thread may still be finishing an earlier run's), so
        // its own end is the last. On the main loop first: this task's job, once suspended.
        auto onlyWork = [] {
            while (Runtime::activityCount() > 1) {
                std::this_thread::yield();
            }
        };
        // Held in variables: GCC 12 destroys a closure that is a temporary in the co_await expression twice.
        auto mainWait = withCheckedContinuation<Fired>([&](CheckedContinuation<Fired> continuation) {
            onlyWork();
            Runtime::scheduleTimer(start + seconds(30), [continuation] {
                continuation.resume(Fired{std::this_thread::get_id(), ContinuousClock::now()});
            });
        });
        auto onMain = co_await std::move(mainWait);
        EXPECT_EQ(onMain.thread, std::this_thread::get_id());
        EXPECT_EQ(onMain.at, start + seconds(30));

        // Then on the pool, once this task's job has ended.
        auto poolWait = withCheckedContinuation<Fired>([&](CheckedContinuation<Fired> continuation) {
            GlobalExecutor::shared().enqueue([&poolThread, onlyWork, continuation] {
                onlyWork();
                poolThread = std::this_thread::get_id();
                Runtime::scheduleTimer(ContinuousClock::now() + seconds(5), [continuation] {
                    continuation.resume(Fired{std::this_thread::get_id(), ContinuousClock::now()});
                });
            });
        });
        auto onPool = co_await std::move(poolWait);
        EXPECT_EQ(onPool.thread, poolThread);
        EXPECT_NE(onPool.thread, std::this_thread::get_id());
        EXPECT_EQ(onPool.at, start + seconds(35));
    });
}

TEST(VirtualClock, StalledRunIsReportedInsteadOfHanging) {
    TestRuntime::Options options;
    options.stallLimit = std::chrono::milliseconds(100);
    EXPECT_THROW(TestRuntime::run(
                     []() -> Task<void> {
                         // Nothing will ever resume this continuation, yet a copy is kept alive.
                         static std::optional<CheckedContinuation<void>> kept;
                         co_await withCheckedContinuation<void>(
                             [](CheckedContinuation<void> continuation) { kept.emplace(continuation); });
                     },
                     options),
                 TestRuntimeStall);
}

} // namespace VirtualClockTests
