#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Utils/Concurrency/AsyncSerialQueue.hpp"
#include "Utils/Concurrency/ConcurrentMap.hpp"
#include "Utils/Concurrency/Debouncer.hpp"
#include "Utils/Concurrency/GenerationTaskScheduler.hpp"
#include "Utils/Concurrency/SerialTaskQueue.hpp"
#include "Utils/Concurrency/UIScheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace TaskOrderingTests {

using namespace Concurrency;
using namespace Utils;

namespace {
class Log {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double elapsedSince(Instant start) { return toSeconds(ContinuousClock::now() - start); }
} // namespace

TEST(AsyncSerialQueue, OperationsRunOneAtATimeInHandInOrder) {
    TestRuntime::run([]() -> Task<void> {
        AsyncSerialQueue queue;
        Log log;
        std::atomic<int> running{0};
        TaskHandle<void> last;
        for (int i = 0; i < 3; ++i) {
            // Earlier operations take longer: without the queue they would finish last.
            last = queue.enqueue([&, i]() -> Task<void> {
                if (++running > 1) {
                    log.add("overlap");
                }
                co_await Concurrency::sleep(seconds(3 - i));
                log.add("op " + std::to_string(i));
                --running;
            });
        }
        co_await last.value();
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"op 0", "op 1", "op 2"}));
    });
}

TEST(SerialTaskQueue, FailureDoesNotStopTheQueueAndCancelledTurnsDoNotRun) {
    TestRuntime::run([]() -> Task<void> {
        SerialTaskQueue queue;
        co_await queue.waitForPending();
        Log log;
        auto failing = queue.enqueue([&]() -> Task<int> {
            co_await Concurrency::sleep(seconds(1));
            log.add("first");
            throw Failure("first failed");
        });
        auto cancelled = queue.enqueue([&]() -> Task<int> {
            log.add("cancelled ran");
            co_return 0;
        });
        auto second = queue.enqueue([&]() -> Task<int> {
            log.add("second");
            co_return 2;
        });
        cancelled.cancel();
        co_await queue.waitForPending();
        EXPECT_THROW(co_await failing.value(), Failure);
        EXPECT_THROW(co_await cancelled.value(), CancellationError);
        int value = co_await second.value();
        EXPECT_EQ(value, 2);
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"first", "second"}));
    });
}

TEST(Debouncer, OnlyTheLastOfABurstRunsAfterItsDelay) {
    TestRuntime::run([]() -> Task<void> {
        Foundation::DispatchQueue queue("test.debouncer");
        auto debouncer = Debouncer::make(queue);
        Log log;
        auto start = ContinuousClock::now();
        for (int i = 1; i <= 3; ++i) {
            debouncer->schedule([&, i, start] { log.add(std::to_string(i) + "@" + std::to_string(elapsedSince(start))); },
                                0.3);
            co_await Concurrency::sleep(seconds(0.1));
        }
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"3@" + std::to_string(0.5)}));

        debouncer->schedule([&] { log.add("cancelled"); }, 0.3);
        debouncer->cancel();
        co_await Concurrency::sleep(seconds(1));
        debouncer->schedule([&] { log.add("again"); }, 0.3);
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(log.entries().back(), "again");
        EXPECT_EQ(log.entries().size(), 2u);
    });
}

TEST(GenerationTaskScheduler, OnlyTheLatestScheduledOperationRuns) {
    TestRuntime::run([]() -> Task<void> {
        auto scheduler = GenerationTaskScheduler::make();
        Log log;
        auto start = ContinuousClock::now();
        auto record = [&](std::string name) {
            return [&log, name, start]() -> Task<void> {
                log.add(name + "@" + std::to_string(elapsedSince(start)));
                co_return;
            };
        };
        scheduler->schedule(std::nullopt, seconds(1), record("first"));
        co_await Concurrency::sleep(seconds(0.5));
        scheduler->schedule(TaskPriority::utility, seconds(1), record("second"));
        co_await Concurrency::sleep(seconds(3));
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"second@" + std::to_string(1.5)}));
        EXPECT_FALSE(scheduler->state().task);

        // Without a delay the operation runs as soon as its task starts.
        scheduler->schedule(std::nullopt, std::nullopt, record("undelayed"));
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(log.entries().back(), "undelayed@" + std::to_string(3.5));
        EXPECT_EQ(log.entries().size(), 2u);
        EXPECT_FALSE(scheduler->state().task);
    });
}

TEST(ConcurrentMap, ResultsKeepInputOrderWhateverTheCompletionOrder) {
    TestRuntime::run([]() -> Task<void> {
        auto slowFirst = [](int value) -> Task<int> {
            co_await Concurrency::sleep(seconds(value == 3 ? 1 : value == 1 ? 2 : 3));
            co_return value * 10;
        };
        auto start = ContinuousClock::now();
        std::vector<int> input{1, 2, 3};
        auto results = co_await concurrentMap(input, slowFirst);
        EXPECT_EQ(results, (std::vector<int>{10, 20, 30}));
        EXPECT_EQ(elapsedSince(start), 3.0);
        auto empty = co_await concurrentMap(std::vector<int>(), slowFirst);
        EXPECT_TRUE(empty.empty());
    });
}

TEST(ConcurrentMap, ThrowingFormReportsTheFirstFailureInInputOrder) {
    TestRuntime::run([]() -> Task<void> {
        // The second fails at 2 s, the third earlier at 1 s; the first takes 3 s.
        auto transform = [](int value) -> Task<int> {
            co_await Concurrency::sleep(seconds(value == 1 ? 3 : value == 2 ? 2 : 1));
            if (value >= 2) {
                throw Failure("element " + std::to_string(value));
            }
            co_return value;
        };
        auto start = ContinuousClock::now();
        std::string message;
        try {
            std::vector<int> input{1, 2, 3};
            co_await concurrentMapThrowing(input, transform);
        } catch (const Failure& failure) {
            message = failure.what();
        }
        EXPECT_EQ(message, "element 2");
        EXPECT_EQ(elapsedSince(start), 3.0);
    });
}

TEST(UIScheduler, RunsAtOnceOnTheMainThreadAndLaterFromElsewhere) {
    TestRuntime::run([]() -> Task<void> {
        std::vector<std::string> order;
        UIScheduler::shared()->schedule([&] { order.push_back("main, inline"); });
        order.push_back("after");
        auto fromPool = [&]() -> Task<void> {
            UIScheduler::shared()->schedule([&] { order.push_back(Foundation::Thread::isMainThread() ? "main, later" : "pool"); });
            co_return;
        };
        auto handle = spawn(GlobalExecutor::shared(), fromPool);
        co_await handle.value();
        co_await Concurrency::yield();
        EXPECT_EQ(order, (std::vector<std::string>{"main, inline", "after", "main, later"}));
    });
}

TEST(UIScheduler, DelayedSchedulingIsAProgrammingError) {
    EXPECT_DEATH(UIScheduler::shared()->schedule(ContinuousClock::now(), [] {}), "Only for receive\\(on:\\)");
}

} // namespace TaskOrderingTests
