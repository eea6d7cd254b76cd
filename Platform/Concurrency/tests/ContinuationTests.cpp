#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ContinuationTests {

using namespace Concurrency;

namespace {

// Resumed with `value` from a thread of its own (in passing or not): the value and that thread.
Task<std::pair<int, std::thread::id>> answeredFromAnotherThread(int value, bool inPassing) {
    std::thread::id resumer;
    ActivityToken working; // the helper thread is real work the clock must wait for
    int answer = co_await withCheckedContinuation<int>([&](CheckedContinuation<int> continuation) {
        std::thread([&resumer, continuation, value, inPassing, token = std::move(working)]() mutable {
            resumer = std::this_thread::get_id();
            if (inPassing) {
                continuation.resumeInPassing(value);
            } else {
                continuation.resume(value);
            }
            token.release();
        }).detach();
    });
    co_return std::make_pair(answer, resumer);
}

// Returns once `actor` runs nothing: a short job then runs at once on the calling thread. Until then each probe
// waits its turn on the actor.
void waitUntilIdle(SerialExecutor& actor) {
    const auto caller = std::this_thread::get_id();
    while (true) {
        std::promise<bool> probe;
        auto ranHere = probe.get_future();
        actor.enqueueShort([&probe, caller] { probe.set_value(std::this_thread::get_id() == caller); });
        if (ranHere.get()) {
            return;
        }
    }
}

} // namespace

TEST(Continuation, ResumedFromAnotherThreadContinuesOnTheMainActor) {
    TestRuntime::run([]() -> Task<void> {
        auto [value, resumer] = co_await answeredFromAnotherThread(5, false);
        EXPECT_EQ(value, 5);
        EXPECT_NE(std::this_thread::get_id(), resumer);
        EXPECT_TRUE(MainActor::shared().isCurrent());
    });
}

TEST(Continuation, ThrowingContinuationDeliversTheError) {
    TestRuntime::run([]() -> Task<void> {
        EXPECT_THROW(co_await withCheckedThrowingContinuation<int>([](CheckedContinuation<int> continuation) {
            continuation.resumeThrowing(std::invalid_argument("bad"));
        }),
                     std::invalid_argument);
    });
}

TEST(Continuation, SecondResumeIsReportedAndIgnored) {
    TestRuntime::run([]() -> Task<void> {
        auto before = continuationMisuseCount();
        int value = co_await withCheckedContinuation<int>([](CheckedContinuation<int> continuation) {
            continuation.resume(1);
            continuation.resume(2);
        });
        EXPECT_EQ(value, 1);
        EXPECT_EQ(continuationMisuseCount(), before + 1);
    });
}

TEST(Continuation, DroppedContinuationIsReportedAndEndsTheWaitWithCancellation) {
    TestRuntime::run([]() -> Task<void> {
        auto before = continuationMisuseCount();
        EXPECT_THROW(co_await withCheckedContinuation<void>([](CheckedContinuation<void>) {}), CancellationError);
        EXPECT_EQ(continuationMisuseCount(), before + 1);
    });
}

TEST(Continuation, ResumedLaterFromATimerContinuesOnItsOwnExecutor) {
    TestRuntime::run([]() -> Task<void> {
        SerialExecutor actor("test.continuation.actor");
        auto onActor = [&]() -> Task<bool> {
            co_await withCheckedContinuation<void>([](CheckedContinuation<void> continuation) {
                Runtime::scheduleTimer(ContinuousClock::now() + seconds(3), [continuation] { continuation.resume(); });
            });
            co_return actor.isCurrent();
        };
        EXPECT_TRUE(co_await runOn(actor, onActor()));
    });
}

// In passing, the resuming thread carries the task on at once while its actor has nothing else to do; a busy actor,
// or the main actor, takes it in turn as any resume.
TEST(Continuation, ResumedInPassingContinuesOnTheResumingThreadOnlyWhileItsActorIsIdle) {
    TestRuntime::run([]() -> Task<void> {
        SerialExecutor actor("test.continuation.passing");
        struct Seen {
            std::thread::id resumer;
            std::thread::id continued;
            bool onActor = false;
            bool otherJobDone = false;
            int value = 0;
        };
        // `busy`: another job of the actor is running when the answer comes, and ends only after it.
        auto awaitAnswer = [&](Seen& seen, bool busy) -> Task<void> {
            ActivityToken working;
            seen.value = co_await withCheckedContinuation<int>([&](CheckedContinuation<int> continuation) {
                std::thread([&, busy, continuation, token = std::move(working)]() mutable {
                    seen.resumer = std::this_thread::get_id();
                    std::promise<void> started;
                    std::promise<void> release;
                    auto released = release.get_future().share();
                    if (busy) {
                        actor.enqueue([&, released] {
                            started.set_value();
                            released.wait();
                            seen.otherJobDone = true;
                        });
                        started.get_future().wait();
                    } else {
                        // The task's own job may still be suspending it on the actor.
                        waitUntilIdle(actor);
                    }
                    continuation.resumeInPassing(7);
                    release.set_value();
                    token.release();
                }).detach();
            });
            seen.continued = std::this_thread::get_id();
            seen.onActor = actor.isCurrent();
        };
        Seen idle;
        co_await runOn(actor, awaitAnswer(idle, false));
        EXPECT_EQ(idle.value, 7);
        EXPECT_EQ(idle.continued, idle.resumer);
        EXPECT_TRUE(idle.onActor);

        Seen busy;
        co_await runOn(actor, awaitAnswer(busy, true));
        EXPECT_EQ(busy.value, 7);
        EXPECT_NE(busy.continued, busy.resumer);
        EXPECT_TRUE(busy.onActor);
        EXPECT_TRUE(busy.otherJobDone);

        auto [value, resumer] = co_await answeredFromAnotherThread(9, true);
        EXPECT_EQ(value, 9);
        EXPECT_NE(std::this_thread::get_id(), resumer);
        EXPECT_TRUE(MainActor::shared().isCurrent());
    });
}

} // namespace ContinuationTests
