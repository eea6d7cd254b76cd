/*
 * Checks how the main actor schedules work: its tasks take turns only where they suspend, a task
 * on the pool can hop back to the main thread, and an installed driver is told about new jobs. The
 * first three tests run inside TestRuntime, while the driver test enqueues and drains by hand.
 */
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MainActorTests {

using namespace Concurrency;

TEST(MainActor, TasksInterleaveOnlyAtSuspensionPoints) {
    TestRuntime::run([]() -> Task<void> {
        int counter = 0;
        std::vector<std::string> violations;
        auto worker = [&](int id) -> Task<void> {
            for (int round = 0; round < 50; ++round) {
                // This read and write are deliberately unguarded: they hold only because the other
                // worker cannot run before the yield below.
                int seen = counter;
                // No other main-actor task may run between these two lines.
                counter = seen + 1;
                if (counter != seen + 1) {
                    violations.push_back("task " + std::to_string(id));
                }
                int beforeSuspension = counter;
                co_await yield();
                if (counter == beforeSuspension) {
                    // Possible, but only if nothing else ran; counted below.
                }
            }
        };
        // Both tasks refer to worker and counter in this frame, so they must be awaited before it
        // ends.
        auto a = spawn(MainActor::shared(), [&]() -> Task<void> { co_await worker(1); });
        auto b = spawn(MainActor::shared(), [&]() -> Task<void> { co_await worker(2); });
        co_await a.value();
        co_await b.value();
        EXPECT_TRUE(violations.empty());
        // Two workers of 50 rounds each; a lost update would leave less than 100.
        EXPECT_EQ(counter, 100);
    });
}

TEST(MainActor, SharedStateChangesOnlyAcrossASuspension) {
    TestRuntime::run([]() -> Task<void> {
        int shared = 0;
        auto other = spawn(MainActor::shared(), [&]() -> Task<void> {
            shared = 1;
            co_return;
        });
        // The other task is queued but cannot run until this one suspends.
        EXPECT_EQ(shared, 0);
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(shared, 0);
        }
        // One yield is enough, since the other task was queued before this one goes back in line.
        co_await yield();
        EXPECT_EQ(shared, 1);
        co_await other.value();
    });
}

TEST(MainActor, HopMovesWorkBackToTheMainThread) {
    TestRuntime::run([]() -> Task<void> {
        auto mainThread = std::this_thread::get_id();
        auto handle = spawn(GlobalExecutor::shared(), [mainThread]() -> Task<bool> {
            // Evaluated before the hop, because afterwards the task is on the main thread and the
            // check would be false.
            bool offMain = std::this_thread::get_id() != mainThread && !MainActor::isIsolated();
            co_await MainActor::hop();
            MainActor::assertIsolated();
            co_return offMain && std::this_thread::get_id() == mainThread;
        });
        EXPECT_TRUE(co_await handle.value());
    });
}

TEST(MainActor, PluggableDriverIsWokenForNewJobs) {
    int wakes = 0;
    MainActor::shared().setDriver([&] { ++wakes; });
    int ran = 0;
    MainActor::shared().enqueue([&] { ++ran; });
    // Enqueueing only notifies the driver; the job itself waits for drain(), which returns how
    // many jobs it ran.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(MainActor::shared().drain(), 1u);
    EXPECT_EQ(ran, 1);
    // The shared actor outlives this test, and the driver refers to the local wakes, so it must be
    // removed here.
    MainActor::shared().setDriver(nullptr);
}

} // namespace MainActorTests
