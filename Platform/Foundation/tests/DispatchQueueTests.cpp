/*
 * Checks that queues keep their order, deadlines and timeouts, with each test body a coroutine
 * handed to TestRuntime::run. Elapsed times are compared for equality, which works because the
 * waits pass in the runtime's virtual time. Blocks take the coroutine's locals by reference, so a
 * test must wait for them, through a `sync`, a yield or a sleep past the deadline, before it lets
 * those locals go.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DispatchQueueTests {

using namespace Concurrency;
using Foundation::DispatchGroup;
using Foundation::DispatchQueue;
using Foundation::DispatchSemaphore;
using Foundation::DispatchTime;
using Foundation::DispatchWorkItem;

TEST(DispatchQueue, SerialQueueRunsBlocksInOrderOneAtATime) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.serial");
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        for (int i = 0; i < 100; ++i) {
            // The loop variable is captured by value because a block may run after the loop has
            // moved on.
            queue.async([&, i] {
                // The increment gives the new count, so 2 or more means another block has entered
                // and not yet left.
                if (++inside > 1) {
                    overlapped = true;
                }
                {
                    // The lock keeps the vector whole even if the queue let two blocks overlap, so
                    // that such a failure shows in `overlapped`.
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                --inside;
            });
        }
        // Queued behind the 100 blocks, this one returns after they are done. That makes its count
        // final and lets the loop below read `order` without the lock.
        int count = queue.sync([&] {
            EXPECT_TRUE(queue.isCurrent());
            EXPECT_EQ(DispatchQueue::currentLabel(), "test.serial");
            std::lock_guard lock(mutex);
            return static_cast<int>(order.size());
        });
        EXPECT_EQ(count, 100);
        EXPECT_FALSE(overlapped);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(order[i], i);
        }
        co_return;
    });
}

// A short block runs at once, as the queue's, on an idle serial queue; behind a busy one it waits its turn. Blocks
// queued while it runs go after it in order, the short ones on the same thread.
TEST(DispatchQueue, ShortBlocksRunAtOnceOnAnIdleSerialQueueAndInOrderBehindABusyOne) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.short");
        const auto caller = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<std::string> order;
        auto note = [&](std::string what) {
            std::lock_guard lock(mutex);
            order.push_back(std::move(what));
        };
        // An empty optional also compares unequal to `caller`, so it is the entry "short after it"
        // in `order` that proves the nested block ran.
        std::optional<std::thread::id> nestedOn;
        queue.asyncShort([&] {
            EXPECT_TRUE(queue.isCurrent());
            EXPECT_EQ(std::this_thread::get_id(), caller);
            note("inline");
            // The outer block still holds the queue, so this waits until after "inline end", and
            // it gives the next short block something to stand behind.
            queue.async([&] { note("queued"); });
            queue.asyncShort([&] {
                nestedOn = std::this_thread::get_id();
                note("short after it");
            });
            note("inline end");
        });
        // Same thread as inside the block, but the queue's mark on it ends with the block.
        EXPECT_FALSE(queue.isCurrent());
        queue.sync([] {});
        EXPECT_EQ(order, (std::vector<std::string>{"inline", "inline end", "queued", "short after it"}));
        EXPECT_NE(nestedOn, caller); // behind a queued block, it went with the queue

        order.clear();
        DispatchSemaphore release(0);
        // Holds the queue busy until the signal. The signal has to come before the `sync` below,
        // which would otherwise wait forever.
        queue.async([&] {
            release.wait();
            note("busy");
        });
        queue.asyncShort([&] { note("behind it"); });
        {
            // Holds whether or not the busy block has started, since it notes nothing before the
            // signal.
            std::lock_guard lock(mutex);
            EXPECT_TRUE(order.empty());
        }
        release.signal();
        queue.sync([] {});
        EXPECT_EQ(order, (std::vector<std::string>{"busy", "behind it"}));

        // On the main queue and the pool it is an ordinary `async`.
        bool ranOnMain = false;
        DispatchQueue::main().asyncShort([&] { ranOnMain = true; });
        EXPECT_FALSE(ranOnMain);
        co_await Concurrency::yield();
        EXPECT_TRUE(ranOnMain);
    });
}

TEST(DispatchQueue, AsyncAfterRunsAtItsDeadlineAndCancelledItemsDoNotRun) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.delayed");
        // No elapsed time is negative, so -1 still standing at the end would mean the block did
        // not run.
        std::atomic<double> ranAt{-1};
        auto start = ContinuousClock::now();
        queue.asyncAfter(DispatchTime::now() + seconds(0.5),
                         [&] { ranAt = toSeconds(ContinuousClock::now() - start); });
        std::atomic<bool> cancelledRan{false};
        auto item = std::make_shared<DispatchWorkItem>([&] { cancelledRan = true; });
        queue.asyncAfter(DispatchTime::now() + seconds(0.3), item);
        item->cancel();
        // One second passes both deadlines, 0.3 and 0.5, so the cancelled item stays out because
        // of its cancellation and not because it is not yet due.
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(ranAt.load(), 0.5);
        EXPECT_FALSE(cancelledRan);
    });
}

TEST(DispatchQueue, BoundedWaitsTimeOutOnVirtualTimeAndSucceedWhenSignalled) {
    TestRuntime::run([]() -> Task<void> {
        DispatchQueue queue("test.waits");
        auto semaphore = std::make_shared<DispatchSemaphore>(0);
        auto start = ContinuousClock::now();
        // Nobody signals this semaphore, so the wait can end only by its timeout, giving false
        // after 2 seconds.
        bool acquired = queue.sync([&] { return semaphore->wait(DispatchTime::now() + seconds(2)); });
        EXPECT_FALSE(acquired);
        EXPECT_EQ(ContinuousClock::now() - start, seconds(2));

        auto group = DispatchGroup::make();
        group->enter();
        // The first wait used 2 seconds and this leave comes 1 second later, hence 3 in all, well
        // before the 10-second bound.
        DispatchQueue::global().asyncAfter(DispatchTime::now() + seconds(1), [group] { group->leave(); });
        bool finished = queue.sync([&] { return group->wait(DispatchTime::now() + seconds(10)); });
        EXPECT_TRUE(finished);
        EXPECT_EQ(ContinuousClock::now() - start, seconds(3));

        std::atomic<bool> notified{false};
        // The group is already empty here, so the notification is due at once and needs only a
        // turn of the main queue.
        group->notify(DispatchQueue::main(), [&] { notified = true; });
        co_await Concurrency::yield();
        EXPECT_TRUE(notified);
    });
}

TEST(DispatchQueue, DelayedBlockOutlivesItsQueue) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<bool> ran{false};
        {
            DispatchQueue queue("test.short-lived");
            queue.asyncAfter(DispatchTime::now() + seconds(1), [&] { ran = true; });
        }
        co_await Concurrency::sleep(seconds(2));
        EXPECT_TRUE(ran);
    });
}

TEST(SerialExecutor, ABoundedWaitEndsOnTimeWhileJobsQueueBehindIt) {
    TestRuntime::run([]() -> Task<void> {
        SerialExecutor executor("test.blocked");
        auto start = ContinuousClock::now();
        auto waiting = []() -> Task<bool> {
            DispatchSemaphore never(0);
            co_return never.wait(DispatchTime::now() + seconds(1));
        };
        auto queued = []() -> Task<Instant> { co_return ContinuousClock::now(); };
        auto first = spawn(executor, std::move(waiting));
        // Lets the first job start and block the executor before the second is queued behind it.
        co_await Concurrency::yield();
        // Queued behind the waiting job, it must not hold virtual time still.
        auto second = spawn(executor, std::move(queued));
        // The second job reads the clock when it gets its turn, which is when the first one's wait
        // of 1 second has run out.
        auto ranAt = co_await second.value();
        auto acquired = co_await first.value();
        EXPECT_FALSE(acquired);
        EXPECT_EQ(ranAt - start, seconds(1));
    });
}

} // namespace DispatchQueueTests
