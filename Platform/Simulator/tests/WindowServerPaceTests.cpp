/*
 * Checks the pace of a simulated window server: beginCall can cost a set delay or block while the
 * server is stalled, and calls are counted by thread. Both tests run under TestRuntime, so delays
 * and sleeps are measured on its virtual clock.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/WindowServerPace.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace WindowServerPaceTests {

using namespace Simulator;
using Concurrency::ContinuousClock;
using Concurrency::milliseconds;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;

TEST(WindowServerPace, ASlowCallCostsItsDelayOnTheRuntimesClock) {
    TestRuntime::run([]() -> Task<void> {
        WindowServerPace pace;
        auto start = ContinuousClock::now();
        pace.beginCall();
        EXPECT_EQ(ContinuousClock::now() - start, Concurrency::Duration::zero());

        pace.setDelay(milliseconds(250));
        pace.beginCall();
        pace.beginCall();
        // The first call was free and the two after it cost 250 ms each. Nothing is awaited here,
        // so beginCall itself moves the clock.
        EXPECT_EQ(ContinuousClock::now() - start, milliseconds(500));
        EXPECT_EQ(pace.callCount(std::this_thread::get_id()), 3u);
        co_return;
    });
}

// A stalled window server holds every caller until it is released, without holding up virtual time.
TEST(WindowServerPace, AStallHoldsCallersUntilReleasedAndCountsThemByThread) {
    TestRuntime::run([]() -> Task<void> {
        WindowServerPace pace;
        pace.stall();
        // A stalled beginCall blocks its thread, so it is made on a queue, leaving the test's
        // thread free to release it.
        Foundation::DispatchQueue queue("window-server-pace-test");
        std::atomic<std::thread::id> caller;
        std::atomic<bool> answered{false};
        auto done = Foundation::DispatchGroup::make();
        done->enter();
        queue.async([&] {
            // Noted before the call blocks, so the count can be looked up by this thread later.
            caller = std::this_thread::get_id();
            pace.beginCall();
            answered = true;
            done->leave();
        });
        co_await Concurrency::sleep(seconds(30));
        EXPECT_FALSE(answered.load());
        EXPECT_TRUE(pace.isStalled());

        pace.release();
        // Waiting before the release would never end, since the queued call leaves the group only
        // once it is let through.
        done->wait();
        EXPECT_TRUE(answered.load());
        EXPECT_EQ(pace.callCount(caller.load()), 1u);
        EXPECT_EQ(pace.callCount(std::this_thread::get_id()), 0u);
        EXPECT_EQ(pace.totalCallCount(), 1u);
        pace.resetCallCounts();
        EXPECT_EQ(pace.totalCallCount(), 0u);
    });
}

} // namespace WindowServerPaceTests
