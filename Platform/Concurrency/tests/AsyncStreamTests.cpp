/*
 * Drives AsyncStream from both ends: values are pushed through a continuation and read back with
 * next() until the stream ends. The tests cover what each buffering policy keeps, a producer on
 * another executor, and the termination reason reported on finish, on cancellation and on
 * destruction. Those that need tasks run in TestRuntime, where sleeps take virtual time.
 */
#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace AsyncStreamTests {

using namespace Concurrency;

namespace {
Task<std::vector<int>> collect(AsyncStream<int>& stream) {
    std::vector<int> values;
    // The loop tests the optional, not the element, so a yielded 0 does not end it.
    while (auto value = co_await stream.next()) {
        values.push_back(*value);
    }
    co_return values;
}
} // namespace

TEST(AsyncStream, BufferingPolicies) {
    using Policy = AsyncStream<int>::BufferingPolicy;
    struct Case {
        Policy policy;
        std::vector<int> expected;
    };
    // Elements 1 to 4 are all yielded before the first read, so the policy alone decides what
    // survives: bufferingNewest(2) gives up 1 and 2, while bufferingOldest(2) turns away 3 and 4.
    const Case cases[] = {
        {Policy::unbounded(), {1, 2, 3, 4}},
        {Policy::bufferingNewest(1), {4}},
        {Policy::bufferingNewest(2), {3, 4}},
        {Policy::bufferingOldest(2), {1, 2}},
        {Policy::bufferingNewest(0), {}},
    };
    for (const auto& testCase : cases) {
        auto values = TestRuntime::run([&]() -> Task<std::vector<int>> {
            auto made = AsyncStream<int>::makeStream(testCase.policy);
            auto& stream = made.first;
            auto& continuation = made.second;
            for (int i = 1; i <= 4; ++i) {
                continuation.yield(i);
            }
            // Finishing must not discard what is buffered, and without it collect would wait for a
            // fifth element.
            continuation.finish();
            co_return co_await collect(stream);
        });
        EXPECT_EQ(values, testCase.expected);
    }
}

TEST(AsyncStream, ConsumerWaitsForElementsFromAnotherTaskAndSeesFinish) {
    TestRuntime::run([]() -> Task<void> {
        auto made = AsyncStream<int>::makeStream();
        auto& stream = made.first;
        auto continuation = made.second;
        std::vector<AsyncStream<int>::Termination> terminations;
        continuation.setOnTermination([&](auto reason) { terminations.push_back(reason); });
        auto producer = spawn(GlobalExecutor::shared(), [continuation]() -> Task<void> {
            for (int i = 0; i < 3; ++i) {
                // The pause before each yield lets the consumer drain the stream and wait, so
                // waking it is tested and not just buffering.
                co_await Concurrency::sleep(seconds(1));
                continuation.yield(i);
            }
            continuation.finish();
        });
        auto received = co_await collect(stream);
        EXPECT_EQ(received, (std::vector<int>{0, 1, 2}));
        // The termination callback may run on the producer's thread, so the vector is read only
        // after that task has ended.
        co_await producer.value();
        EXPECT_EQ(terminations, (std::vector{AsyncStream<int>::Termination::finished}));
        EXPECT_EQ(continuation.yield(9), AsyncStream<int>::YieldResult::terminated);
    });
}

TEST(AsyncStream, CancellingTheConsumerEndsTheStreamAsCancelled) {
    TestRuntime::run([]() -> Task<void> {
        auto made = AsyncStream<int>::makeStream();
        auto& stream = made.first;
        auto continuation = made.second;
        std::vector<AsyncStream<int>::Termination> terminations;
        continuation.setOnTermination([&](auto reason) { terminations.push_back(reason); });
        auto consumer = spawn(MainActor::shared(), [&stream]() -> Task<bool> {
            auto value = co_await stream.next();
            co_return value.has_value();
        });
        // The consumer shares this actor and cannot start until this task suspends; the sleep lets
        // it reach next() before it is cancelled.
        co_await Concurrency::sleep(seconds(1));
        consumer.cancel();
        // Cancellation makes next() return an empty optional here instead of throwing, so the
        // consumer ends normally with false.
        EXPECT_FALSE(co_await consumer.value());
        EXPECT_EQ(terminations, (std::vector{AsyncStream<int>::Termination::cancelled}));
        EXPECT_EQ(continuation.yield(1), AsyncStream<int>::YieldResult::terminated);
    });
}

TEST(AsyncStream, DroppingTheStreamTerminatesIt) {
    std::vector<AsyncStream<int>::Termination> terminations;
    AsyncStream<int>::Continuation continuation;
    {
        // The constructor hands out the continuation before it returns, so the callback can be set
        // on the next line. The continuation outlives the stream, whose destruction at the closing
        // brace triggers the termination.
        AsyncStream<int> stream([&](AsyncStream<int>::Continuation c) { continuation = c; });
        continuation.setOnTermination([&](auto reason) { terminations.push_back(reason); });
    }
    EXPECT_EQ(terminations, (std::vector{AsyncStream<int>::Termination::cancelled}));
    EXPECT_EQ(continuation.yield(1), AsyncStream<int>::YieldResult::terminated);
}

} // namespace AsyncStreamTests
