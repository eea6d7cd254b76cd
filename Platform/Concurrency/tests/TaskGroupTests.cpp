/*
 * Checks the promises of task groups: the order in which children start and deliver, which error
 * comes out, how cancellation spreads, and that a group does not return before its children have
 * ended. Children mostly sleep for different lengths of virtual time, which fixes the order of
 * events and lets elapsed time be compared exactly.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace TaskGroupTests {

using namespace Concurrency;

namespace {
// A type of its own keeps the expected failures apart from other runtime errors, such as those
// TestRuntime throws.
struct ChildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

TEST(TaskGroup, NextYieldsResultsInCompletionOrder) {
    auto order = TestRuntime::run([]() -> Task<std::vector<int>> {
        co_return co_await withTaskGroup<int>([](TaskGroup<int>& group) -> Task<std::vector<int>> {
            // Added as 3, 1, 2 but due after 1, 2 and 3 seconds, so completion order differs from
            // the order added.
            for (int delay : {3, 1, 2}) {
                group.addTask([delay]() -> Task<int> {
                    co_await Concurrency::sleep(seconds(delay));
                    co_return delay;
                });
            }
            std::vector<int> seen;
            // next() gives an empty optional once no child is left, which ends the loop.
            while (auto value = co_await group.next()) {
                seen.push_back(*value);
            }
            co_return seen;
        });
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskGroup, ChildrenStartInTheOrderAdded) {
    auto order = TestRuntime::run([]() -> Task<std::vector<int>> {
        std::vector<int> started;
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            for (int i = 0; i < 5; ++i) {
                // The index is captured by value because the child may run after the loop has
                // moved on; started outlives the group and can be a reference.
                group.addTask([i, &started]() -> Task<void> {
                    started.push_back(i);
                    co_return;
                });
            }
            // The body does not wait for its children. The group does so before withTaskGroup
            // returns, so started is complete when it is read.
            co_return;
        });
        co_return started;
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskGroup, ThrowingGroupCancelsSiblingsAndRethrowsFirstErrorAfterAllChildrenEnd) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<int> cancelledSiblings{0};
        std::atomic<int> ended{0};
        auto start = ContinuousClock::now();
        bool caughtFirst = false;
        try {
            co_await withThrowingTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
                for (int i = 0; i < 3; ++i) {
                    group.addTask([&]() -> Task<void> {
                        try {
                            co_await Concurrency::sleep(seconds(100));
                        } catch (const CancellationError&) {
                            ++cancelledSiblings;
                        }
                        ++ended;
                        // Thrown after the sibling has been cancelled, to show that a later error
                        // does not replace the first.
                        throw ChildError("later");
                    });
                }
                // Added last but first to end: it fails at one second, while the other three are
                // still in their 100-second sleeps.
                group.addTask([&]() -> Task<void> {
                    co_await Concurrency::sleep(seconds(1));
                    ++ended;
                    throw ChildError("first");
                });
                co_await group.waitForAll();
            });
        } catch (const ChildError& error) {
            caughtFirst = std::string(error.what()) == "first";
            // Three siblings and the failing child make four.
            EXPECT_EQ(ended.load(), 4) << "the error surfaced before every child had ended";
        }
        EXPECT_TRUE(caughtFirst);
        EXPECT_EQ(cancelledSiblings.load(), 3);
        // Cancellation must cut the long sleeps short at the moment of the failure; waiting them
        // out would give 100 seconds.
        EXPECT_EQ(ContinuousClock::now() - start, seconds(1));
    });
}

TEST(TaskGroup, FirstFailureNotTakenByTheBodyIsStillRethrown) {
    EXPECT_THROW(TestRuntime::run([]() -> Task<void> {
                     co_await withThrowingTaskGroup<int>([](TaskGroup<int>& group) -> Task<void> {
                         group.addTask([]() -> Task<int> {
                             throw ChildError("unobserved");
                             // Never reached, but it makes the lambda a coroutine. Without it the
                             // exception would leave the plain call instead of being stored in the
                             // child's task.
                             co_return 0;
                         });
                         // The body ends without calling next() or waitForAll(), so only the group
                         // itself can bring up the child's error.
                         co_return;
                     });
                 }),
                 ChildError);
}

TEST(TaskGroup, BodyErrorCancelsChildrenAndWaitsForThem) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<bool> childEnded{false};
        EXPECT_THROW(co_await withThrowingTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            group.addTask([&]() -> Task<void> {
                try {
                    co_await Concurrency::sleep(seconds(50));
                } catch (...) {
                    childEnded = true;
                    // The child ends with its own cancellation error, yet the caller must still
                    // see the ChildError from the body.
                    throw;
                }
            });
            // Leaves the body with the child unfinished; childEnded then shows that the group
            // waited for it before passing the error on.
            throw ChildError("body");
            co_return;
        }),
                     ChildError);
        EXPECT_TRUE(childEnded);
    });
}

TEST(TaskGroup, CancellingTheEnclosingTaskCancelsChildren) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<int> cancelled{0};
        auto handle = spawn(MainActor::shared(), [&]() -> Task<void> {
            co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
                for (int i = 0; i < 2; ++i) {
                    group.addTask([&]() -> Task<void> {
                        try {
                            co_await Concurrency::sleep(seconds(100));
                        } catch (const CancellationError&) {
                            ++cancelled;
                        }
                    });
                }
                co_return;
            });
        });
        // Gives the children time to start and reach their sleeps before the cancellation.
        co_await Concurrency::sleep(seconds(1));
        handle.cancel();
        // Does not throw, because each child catches its CancellationError and ends normally.
        co_await handle.value();
        EXPECT_EQ(cancelled.load(), 2);
    });
}

TEST(TaskGroup, ChildrenOnThePoolRunConcurrently) {
    auto elapsed = TestRuntime::run([]() -> Task<Duration> {
        auto start = ContinuousClock::now();
        co_await withTaskGroup<void>([](TaskGroup<void>& group) -> Task<void> {
            for (int i = 0; i < 8; ++i) {
                group.addTask(GlobalExecutor::shared(),
                              []() -> Task<void> { co_await Concurrency::sleep(seconds(5)); });
            }
            co_await group.waitForAll();
        });
        co_return ContinuousClock::now() - start;
    });
    // Eight sleeps of 5 seconds would take 40 one after another; overlapping, they all end at 5.
    EXPECT_EQ(elapsed, seconds(5));
}

} // namespace TaskGroupTests
