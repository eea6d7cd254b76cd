/*
 * Drives a queue that lends out each key to one holder at a time and makes later callers of the
 * same key wait in line. Each test spawns callers on the main actor, lets them run until they
 * block or finish, then compares their shared log and the queue's own maps with what is expected.
 * The awaited result of acquire is true when the caller had to wait and false when the key was
 * free. A release passes the key to the longest waiter, or frees it if there is none.
 */
#include "Workspace/Restore/WorkspaceRestoreApplicationQueue.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WorkspaceRestoreApplicationQueueTests {

using Concurrency::Task;
using Concurrency::TaskHandle;
using Concurrency::TestRuntime;
using Workspace::WorkspaceRestoreApplicationQueue;

// Lets everything that can run on the main actor run (the virtual clock moves only when nothing can).
Task<void> settle() { co_await Concurrency::sleep(std::chrono::milliseconds(1)); }

// Shared by the callers of one test, so the order of events is the order in which they resumed,
// and waitingCalls is a total over them.
struct Journal {
    std::vector<std::string> events;
    int waitingCalls = 0;
};

// A caller that takes `key`, notes what it got and, when `releases`, gives the key back at once.
TaskHandle<void> caller(const std::shared_ptr<WorkspaceRestoreApplicationQueue>& queue, std::string key,
                        std::string name, std::shared_ptr<Journal> journal, bool releases = false) {
    // The captures are copies because the task can outlive this call, and with it the reference to
    // the caller's queue pointer.
    return Concurrency::spawn(Concurrency::MainActor::shared(), [queue, key, name, journal, releases]() -> Task<void> {
        try {
            // Named, not temporaries in the co_await expression: GCC destroys those twice.
            std::function<void()> onWaiting = [journal] { ++journal->waitingCalls; };
            auto acquiring = queue->acquire(key, onWaiting);
            bool waited = co_await std::move(acquiring);
            journal->events.push_back(name + (waited ? " waited" : " at once"));
            // Without this the caller ends while its key stays taken. The test then gives the key
            // back for it, which works because release takes only the key and not the holder.
            if (releases) {
                queue->release(key);
            }
        } catch (const Concurrency::CancellationError&) {
            journal->events.push_back(name + " cancelled");
        }
    });
}

// Gives 0 when the key has no entry, which is also the state once its last waiter has left.
std::size_t lineLength(const WorkspaceRestoreApplicationQueue& queue, const std::string& key) {
    auto line = queue.waitersByKey().find(key);
    return line == queue.waitersByKey().end() ? 0 : line->second.size();
}

TEST(WorkspaceRestoreApplicationQueue, WaitersGetTheKeyInArrivalOrderAndKeysAreIndependent) {
    TestRuntime::run([]() -> Task<void> {
        auto queue = WorkspaceRestoreApplicationQueue::make();
        auto journal = std::make_shared<Journal>();
        int ownWaiting = 0;
        std::function<void()> onWaiting = [&ownWaiting] { ++ownWaiting; };
        auto acquiring = queue->acquire("app", onWaiting);
        // The test body itself becomes the holder here, so callers of "app" spawned below have to
        // queue.
        EXPECT_FALSE(co_await std::move(acquiring));
        EXPECT_EQ(ownWaiting, 0);

        auto first = caller(queue, "app", "first", journal);
        auto second = caller(queue, "app", "second", journal);
        auto third = caller(queue, "app", "third", journal);
        // The spawned callers must run up to their acquire before the line can be checked.
        co_await settle();
        EXPECT_TRUE(journal->events.empty());
        // The callback fires on joining the line, before any of the three has been given the key.
        EXPECT_EQ(journal->waitingCalls, 3);
        EXPECT_EQ(lineLength(*queue, "app"), 3u);

        // Another key is not held up.
        auto other = caller(queue, "other", "other", journal, true);
        co_await other.value();
        EXPECT_EQ(journal->events, std::vector<std::string>{"other at once"});

        // The first release is for the test body, the second for "first" and the third for
        // "second". That leaves "third" as holder, and the release after the loop finally frees
        // the key.
        for (const char* next : {"first waited", "second waited", "third waited"}) {
            queue->release("app");
            // Handed over, never free in between.
            EXPECT_TRUE(queue->activeKeys().contains("app"));
            co_await settle();
            EXPECT_EQ(journal->events.back(), next);
        }
        EXPECT_TRUE(queue->waitersByKey().empty());
        // Still 3, so being handed the key does not call the callback again.
        EXPECT_EQ(journal->waitingCalls, 3);
        queue->release("app");
        EXPECT_TRUE(queue->activeKeys().empty());
        // Releasing a free key changes nothing; the next caller takes it at once.
        queue->release("app");
        EXPECT_TRUE(queue->activeKeys().empty());
        EXPECT_FALSE(co_await queue->acquire("app"));
        queue->release("app");
        co_await first.value();
        co_await second.value();
        co_await third.value();
    });
}

TEST(WorkspaceRestoreApplicationQueue, ACancelledWaiterLeavesTheLineAndTheOthersKeepTheirOrder) {
    TestRuntime::run([]() -> Task<void> {
        auto queue = WorkspaceRestoreApplicationQueue::make();
        auto journal = std::make_shared<Journal>();
        EXPECT_FALSE(co_await queue->acquire("app"));
        auto first = caller(queue, "app", "first", journal);
        auto middle = caller(queue, "app", "middle", journal);
        auto last = caller(queue, "app", "last", journal);
        co_await settle();
        // Cancelling the second of three shows that a waiter can leave from the middle: its
        // acquire throws, and the line drops from 3 to 2.
        middle.cancel();
        co_await settle();
        EXPECT_EQ(journal->events, std::vector<std::string>{"middle cancelled"});
        EXPECT_EQ(lineLength(*queue, "app"), 2u);

        queue->release("app");
        co_await settle();
        // Made on behalf of "first", which logged its turn but kept the key.
        queue->release("app");
        co_await settle();
        EXPECT_EQ(journal->events, (std::vector<std::string>{"middle cancelled", "first waited", "last waited"}));

        // The only waiter cancelled: the line goes, the key stays with its holder.
        auto lone = caller(queue, "app", "lone", journal);
        co_await settle();
        lone.cancel();
        co_await settle();
        EXPECT_EQ(journal->events.back(), "lone cancelled");
        EXPECT_TRUE(queue->waitersByKey().empty());
        EXPECT_TRUE(queue->activeKeys().contains("app"));
        queue->release("app");
        EXPECT_TRUE(queue->activeKeys().empty());
    });
}

TEST(WorkspaceRestoreApplicationQueue, AWaiterCancelledAsItIsHandedTheKeyHoldsItAndPassesItOn) {
    TestRuntime::run([]() -> Task<void> {
        auto queue = WorkspaceRestoreApplicationQueue::make();
        auto journal = std::make_shared<Journal>();
        EXPECT_FALSE(co_await queue->acquire("app"));
        // Both callers release by themselves, so the single release below should run the whole
        // line down.
        auto handed = caller(queue, "app", "handed", journal, true);
        auto next = caller(queue, "app", "next", journal, true);
        co_await settle();
        // One turn: the key goes to the waiter, then its task is cancelled before it resumes.
        queue->release("app");
        // There must be no co_await between the release and this cancel, or the waiter would
        // resume first. The handover already counts, so acquire returns true instead of throwing.
        // Had it thrown, the caller would have skipped its release and "next" would never get the
        // key.
        handed.cancel();
        co_await settle();
        EXPECT_EQ(journal->events, (std::vector<std::string>{"handed waited", "next waited"}));
        EXPECT_TRUE(queue->activeKeys().empty());
        EXPECT_TRUE(queue->waitersByKey().empty());
        // Nobody is left holding the key.
        EXPECT_FALSE(co_await queue->acquire("app"));
        queue->release("app");
    });
}

TEST(WorkspaceRestoreApplicationQueue, AnAlreadyCancelledCallerTakesNothing) {
    TestRuntime::run([]() -> Task<void> {
        auto queue = WorkspaceRestoreApplicationQueue::make();
        auto journal = std::make_shared<Journal>();
        // Cancelled before it first runs.
        auto early = caller(queue, "app", "early", journal);
        early.cancel();
        // The caller catches the cancellation itself, so this await returns normally. Its body
        // does run, and acquire throws even though the key is free.
        co_await early.value();
        EXPECT_EQ(journal->events, std::vector<std::string>{"early cancelled"});
        EXPECT_TRUE(queue->activeKeys().empty());
        EXPECT_EQ(journal->waitingCalls, 0);

    });
}

} // namespace WorkspaceRestoreApplicationQueueTests
