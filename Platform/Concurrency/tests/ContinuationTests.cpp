#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace ContinuationTests {

using namespace Concurrency;

TEST(Continuation, ResumedFromAnotherThreadContinuesOnTheMainActor) {
    TestRuntime::run([]() -> Task<void> {
        std::thread::id resumer;
        ActivityToken working; // the helper thread is real work the clock must wait for
        int value = co_await withCheckedContinuation<int>([&](CheckedContinuation<int> continuation) {
            std::thread([&resumer, continuation, token = std::move(working)]() mutable {
                resumer = std::this_thread::get_id();
                continuation.resume(5);
                token.release();
            }).detach();
        });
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

} // namespace ContinuationTests
