/*
 * Exercises the life of a task under virtual time: results and errors passing from child to
 * parent, cancellation and which tasks it reaches, sleeps, handles, hops between executors, and
 * reuse of coroutine frames. The bodies run inside TestRuntime::run on the main actor, so a
 * spawned main-actor task and the test body take turns at suspension points. Many tests rely on
 * that order: they sleep or yield to let a task reach a known point, or cancel it before giving up
 * the actor. Clock readings then show whether a wait was cut short.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Concurrency/tests/TestExecutors.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace TaskTests {

using namespace Concurrency;

namespace {
struct TestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Task<int> answer() { co_return 42; }
Task<int> failing() {
    throw TestError("boom");
    // Never reached, but it makes the function a coroutine. Without it the throw would leave the
    // call to failing() itself instead of surfacing where the task is awaited.
    co_return 0;
}
// A task whose frame holds `Size` bytes of its own across a suspension: how many of them kept their value.
template <std::size_t Size> Task<std::size_t> holding(int seed) {
    std::array<std::uint8_t, Size> bytes;
    // The callers' seeds are 0 to 47, so the cast to a byte loses nothing and tasks with different
    // seeds write different patterns.
    bytes.fill(static_cast<std::uint8_t>(seed));
    // Suspending between the fill and the count forces the array to live in the coroutine frame,
    // and gives other tasks a chance to run while it must stay intact.
    co_await Concurrency::yield();
    co_return static_cast<std::size_t>(
        std::count(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(seed)));
}
} // namespace

TEST(Task, AwaitedChildReturnsValueAndRethrowsError) {
    auto result = TestRuntime::run([]() -> Task<int> {
        int value = co_await answer();
        bool caught = false;
        try {
            // The error has to arrive as its own type with its message, and the parent must be
            // able to go on after catching it.
            co_await failing();
        } catch (const TestError& error) {
            caught = std::string(error.what()) == "boom";
        }
        EXPECT_TRUE(caught);
        co_return value;
    });
    EXPECT_EQ(result, 42);
}

TEST(Task, ErrorOfTopLevelTaskReachesTheTest) {
    // Nothing in the body catches the error, so it passes through two tasks and then out of run()
    // to the caller.
    EXPECT_THROW(TestRuntime::run([]() -> Task<int> { co_return co_await failing(); }), TestError);
}

TEST(Task, LongSynchronousAwaitChainsDoNotGrowTheStack) {
    // Each awaited child finishes at once; symmetric transfer must keep the stack flat.
    auto total = TestRuntime::run([]() -> Task<long> {
        long sum = 0;
        for (int i = 0; i < 200000; ++i) {
            sum += co_await answer();
        }
        co_return sum;
    });
    EXPECT_EQ(total, 42L * 200000);
}

TEST(Task, CancelledParentCancelsSleepingChildAndChildErrorReachesParent) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<bool> childSawCancellation{false};
        auto parent = spawn(MainActor::shared(), [&]() -> Task<void> {
            // The closure is a named local because a lambda coroutine reaches its captures through
            // the closure object, which must therefore outlive the suspended child.
            auto child = [&]() -> Task<void> {
                try {
                    co_await Concurrency::sleep(seconds(3600));
                } catch (const CancellationError&) {
                    childSawCancellation = true;
                    // Without the rethrow the child would end normally and the parent would run on
                    // into the ADD_FAILURE below.
                    throw;
                }
            };
            co_await child();
            ADD_FAILURE() << "the parent went on after its child was cancelled";
        });
        // One virtual second lets the parent start and its child settle into the long sleep, so
        // the cancellation meets a sleeping child and not one that has yet to begin.
        co_await Concurrency::sleep(seconds(1));
        auto before = ContinuousClock::now();
        parent.cancel();
        EXPECT_THROW(co_await parent.value(), CancellationError);
        EXPECT_TRUE(childSawCancellation);
        // The hour-long sleep ended at the cancellation, not at its deadline.
        EXPECT_EQ(ContinuousClock::now(), before);
    });
}

TEST(Task, CancellationChecks) {
    TestRuntime::run([]() -> Task<void> {
        EXPECT_FALSE(isCancelled());
        auto handle = spawn(MainActor::shared(), []() -> Task<bool> {
            // The test body does not suspend between spawn and cancel, so the flag is set before
            // this task, which shares the main actor, can get past its yield. Both the polled flag
            // and the throwing check must then report it.
            co_await yield();
            bool sawFlag = isCancelled();
            bool threw = false;
            try {
                checkCancellation();
            } catch (const CancellationError&) {
                threw = true;
            }
            co_return sawFlag && threw;
        });
        handle.cancel();
        EXPECT_TRUE(handle.isCancelled());
        EXPECT_TRUE(co_await handle.value());
    });
}

TEST(Task, SleepInAnAlreadyCancelledTaskThrowsWithoutWaiting) {
    TestRuntime::run([]() -> Task<void> {
        auto handle = spawn(MainActor::shared(), []() -> Task<void> { co_await Concurrency::sleep(seconds(5)); });
        // Cancelled with no suspension since the spawn, so the task meets its sleep with the flag
        // already set. The clock must not move by the 5 seconds, and no timer may remain.
        handle.cancel();
        auto before = ContinuousClock::now();
        EXPECT_THROW(co_await handle.value(), CancellationError);
        EXPECT_EQ(ContinuousClock::now(), before);
        EXPECT_EQ(Runtime::pendingTimerCount(), 0u);
    });
}

// The sleep that answers instead of throwing ends at the same moments: its deadline, a cancellation on the
// way, or at once in a task already cancelled, and leaves no timer behind.
TEST(Task, TrySleepTellsWhetherItsDeadlineCameOrACancellationCutItShort) {
    TestRuntime::run([]() -> Task<void> {
        auto start = ContinuousClock::now();
        EXPECT_TRUE(co_await trySleep(seconds(5)));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(5));

        auto cutShort =
            spawn(MainActor::shared(), []() -> Task<bool> { co_return co_await trySleep(seconds(3600)); });
        // Moves the clock from second 5 to second 6, with the other task now asleep. Its deadline
        // is 3600 seconds off, so an unchanged clock after the await shows that the cancellation
        // ended the sleep.
        co_await Concurrency::sleep(seconds(1));
        auto cancelledAt = ContinuousClock::now();
        cutShort.cancel();
        EXPECT_FALSE(co_await cutShort.value());
        EXPECT_EQ(ContinuousClock::now(), cancelledAt);

        auto early = spawn(MainActor::shared(), []() -> Task<bool> {
            // With a deadline this far off, the false answer at an unchanged clock can only come
            // from the cancellation.
            co_return co_await trySleepUntil(Instant::distantFuture());
        });
        early.cancel();
        EXPECT_FALSE(co_await early.value());
        EXPECT_EQ(ContinuousClock::now(), cancelledAt);
        EXPECT_EQ(Runtime::pendingTimerCount(), 0u);
    });
}

TEST(Task, DetachedTaskIsNotCancelledByItsCreator) {
    TestRuntime::run([]() -> Task<void> {
        // Declared outside the creator so that the handle remains usable after the creator has
        // been cancelled and its frame is done.
        TaskHandle<bool> detached;
        auto creator = spawn(MainActor::shared(), [&]() -> Task<void> {
            detached = Task<bool>::detached([]() -> Task<bool> {
                // Wakes at second 2, after the creator's cancellation at second 1, so a flag
                // passed on by the creator would show in the answer.
                co_await Concurrency::sleep(seconds(2));
                co_return isCancelled();
            });
            co_await Concurrency::sleep(seconds(10));
        });
        co_await Concurrency::sleep(seconds(1));
        creator.cancel();
        EXPECT_THROW(co_await creator.value(), CancellationError);
        EXPECT_FALSE(co_await detached.value());
    });
}

TEST(Task, SpawnInheritsCancellationOnlyWhenAsked) {
    TestRuntime::run([]() -> Task<void> {
        TaskHandle<void> linked;
        TaskHandle<void> free;
        auto creator = spawn(MainActor::shared(), [&]() -> Task<void> {
            linked = spawn(MainActor::shared(), SpawnOptions{.inheritCancellation = true},
                           []() -> Task<void> { co_await Concurrency::sleep(seconds(60)); });
            free = spawn(MainActor::shared(), []() -> Task<void> { co_await Concurrency::sleep(seconds(60)); });
            co_await Concurrency::sleep(seconds(60));
        });
        // The creator runs on the same main actor and needs a turn to fill both handles before
        // they are used below. Yielding instead of sleeping keeps the clock where it is.
        co_await yield();
        co_await yield();
        creator.cancel();
        EXPECT_THROW(co_await linked.value(), CancellationError);
        EXPECT_FALSE(free.isCancelled());
        // Ends the remaining 60-second sleep, which nothing else here would cut short.
        free.cancel();
    });
}

TEST(Task, HandleValueCanBeAwaitedByManyTasks) {
    TestRuntime::run([]() -> Task<void> {
        auto shared = spawn(GlobalExecutor::shared(), []() -> Task<int> {
            co_await Concurrency::sleep(seconds(1));
            co_return 7;
        });
        // The handle is captured by copy, so several holders refer to one task. Its body yields 7
        // once and three awaits read it: 7 + 7 + 7 = 21.
        auto a = spawn(MainActor::shared(), [shared]() -> Task<int> { co_return co_await shared.value(); });
        auto b = spawn(GlobalExecutor::shared(), [shared]() -> Task<int> { co_return co_await shared.value(); });
        int sum = co_await a.value();
        sum += co_await b.value();
        // Both other tasks have already received the value, so this await meets a finished task
        // and must still answer.
        sum += co_await shared.value();
        EXPECT_EQ(sum, 21);
    });
}

TEST(Task, RunOnReturnsToTheCallersExecutorAlsoOnError) {
    TestRuntime::run([]() -> Task<void> {
        SerialExecutor actor("test.actor");
        auto onActor = [&]() -> Task<void> {
            EXPECT_TRUE(actor.isCurrent());
            throw TestError("actor failed");
            // Unreachable, but needed to make the lambda a coroutine, so that its body runs on the
            // actor and not during the call that creates the task.
            co_return;
        };
        EXPECT_THROW(co_await runOn(actor, onActor()), TestError);
        // The error must not leave the caller on the actor: the return hop is due on the throwing
        // path too.
        EXPECT_TRUE(MainActor::shared().isCurrent());
    });
}

TEST(Task, AParentContinuesWhereItsChildHoppedAlsoWhenTheChildFinishedFirst) {
    TestRuntime::run([]() -> Task<void> {
        ConcurrencyTesting::InlineExecutor elsewhere;
        auto hopper = [&]() -> Task<void> { co_await hop(elsewhere); };
        // The child finishes its hop without a real wait, and the parent must continue on the
        // child's new executor even so.
        co_await hopper();
        EXPECT_TRUE(elsewhere.isCurrent());
        // Leaves the local executor before the end of this body destroys it.
        co_await MainActor::hop();
        EXPECT_TRUE(MainActor::shared().isCurrent());
    });
}

// Frames of many sizes, more of each alive at once than a thread keeps for reuse, made and ended on the main
// actor and on the pool: each is whole when its memory serves again.
TEST(Task, FramesAreWholeWhenTheirMemoryServesAgain) {
    TestRuntime::run([]() -> Task<void> {
        for (int round = 0; round < 20; ++round) {
            std::vector<TaskHandle<std::size_t>> handles;
            for (int index = 0; index < 48; ++index) {
                // Even indexes go to the main actor and odd ones to the pool, 24 tasks each per
                // round. The casts give both arms of the conditional the same base type.
                Executor& executor = index % 2 == 0 ? static_cast<Executor&>(MainActor::shared())
                                                    : static_cast<Executor&>(GlobalExecutor::shared());
                handles.push_back(spawn(executor, [index]() -> Task<std::size_t> {
                    co_return co_await holding<8>(index) + co_await holding<200>(index) +
                        co_await holding<900>(index) + co_await holding<3000>(index);
                }));
            }
            for (auto& handle : handles) {
                // The four counts add up to 4108 when no byte changed; a single overwritten byte
                // would lower the sum.
                EXPECT_EQ(co_await handle.value(), 8u + 200u + 900u + 3000u);
            }
        }
    });
}

} // namespace TaskTests
