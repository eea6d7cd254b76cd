/*
 * Checks how WorkspaceWindowServer reads behave when bodies are slow, failing, cancelled or
 * competing for its queue. Each case is a coroutine under TestRuntime::run: it hands over bodies
 * that report through captured atomics, then compares results, errors, elapsed time and log
 * counts. Elapsed times are compared for exact equality, which works because sleeps and blockFor
 * run on the runtime's clock. An empty sync on the queue serves as a barrier: it returns once the
 * bodies queued earlier are done, so it must come before late effects are checked and before
 * captured locals go away.
 */
#include "Platform/Foundation/Errors/POSIXError.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace WorkspaceWindowServerTests {

using namespace LiveCaptureTesting;

namespace {

// Blocks the calling thread for `duration` on the runtime's clock.
void blockFor(Concurrency::Duration duration) {
    // The count starts at 0 and nothing signals it, so the wait can end only by reaching its
    // deadline.
    Foundation::DispatchSemaphore never(0);
    never.wait(ContinuousClock::now() + duration);
}

// A type of its own lets the pass-through case tell this very error from any other runtime_error.
class BodyError : public std::runtime_error {
public:
    BodyError() : std::runtime_error("body failed") {}
};

} // namespace

TEST(WorkspaceWindowServer, GivesTheBodysValueFromTheWindowServerQueue) {
    TestRuntime::run([]() -> Task<void> {
        auto label = co_await WorkspaceWindowServer::read(
            "window server test value", [] { return Foundation::DispatchQueue::currentLabel(); });
        // The label was taken inside the body, so it names the queue the body ran on; the next
        // check looks at where the caller resumed.
        EXPECT_EQ(label, WorkspaceWindowServer::queueLabel);
        EXPECT_TRUE(Concurrency::MainActor::isIsolated());
    });
}

TEST(WorkspaceWindowServer, ACancelledCallerNeverRunsTheBody) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<bool> ran{false};
        // The task cancels itself before it calls read, so the cancellation is in place beforehand
        // and does not depend on timing between two tasks.
        auto handle = Concurrency::spawn(Concurrency::MainActor::shared(), [&ran]() -> Task<int> {
            (co_await Concurrency::currentTaskContext())->cancel();
            co_return co_await WorkspaceWindowServer::read("window server test cancelled", [&ran] {
                ran = true;
                return 1;
            });
        });
        auto error = co_await failureOf([&handle]() -> Task<void> { co_await handle.value(); });
        EXPECT_TRUE(isCancellation(error));
        // A body queued by mistake would have run by the time this returns. Without it, the flag
        // could still be false merely because the queue had not got that far.
        WorkspaceWindowServer::queue().sync([] {});
        EXPECT_FALSE(ran.load());
    });
}

// A 6 s body: the caller gives up at 5 s with one warning; the body still finishes on the queue, its value
// dropped, and a read submitted meanwhile waits for it.
TEST(WorkspaceWindowServer, ASlowBodyTimesOutAtFiveSecondsAndHoldsUpTheNextRead) {
    TestRuntime::run([]() -> Task<void> {
        // Counts are compared as differences from this starting value, so lines logged earlier do
        // not matter.
        long warnings = loggedCount("operation: window server test slow");
        auto start = ContinuousClock::now();
        std::atomic<bool> finished{false};
        auto slow = Concurrency::spawn(Concurrency::MainActor::shared(), [&finished]() -> Task<int> {
            co_return co_await WorkspaceWindowServer::read("window server test slow", [&finished] {
                blockFor(seconds(6));
                finished = true;
                return 1;
            });
        });
        // Within its own 5 s, this one starts once the slow body has ended at 6 s.
        co_await Concurrency::sleep(seconds(2));
        // Submitted at 2 s, this read has until 7 s. The slow body leaves the queue at 6 s, so it
        // waits 4 s, stays within its limit and sees finished as true.
        auto next = co_await WorkspaceWindowServer::read("window server test next",
                                                         [&finished] { return finished.load(); });
        EXPECT_TRUE(next);
        EXPECT_EQ(ContinuousClock::now() - start, seconds(6));

        // The slow read gave up at 5 s, while the other one was still waiting; its handle keeps
        // the error until it is asked for here.
        auto error = co_await failureOf([&slow]() -> Task<void> { co_await slow.value(); });
        EXPECT_TRUE(isTimeout(error));
        EXPECT_EQ(loggedCount("operation: window server test slow"), warnings + 1);
    });
}

TEST(WorkspaceWindowServer, ATimeoutEndsTheCallAtFiveSeconds) {
    TestRuntime::run([]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto error = co_await failureOf([]() -> Task<void> {
            co_await WorkspaceWindowServer::read("window server test timeout", [] {
                blockFor(seconds(6));
                return 1;
            });
        });
        EXPECT_TRUE(isTimeout(error));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(5));
        // The caller gave up at 5 s but the body blocks until 6 s, so this waits for the queue to
        // be idle before the case ends.
        WorkspaceWindowServer::queue().sync([] {});
    });
}

// A body's own error comes back unchanged and unlogged, unless it is a POSIX time-out, which is logged alike.
TEST(WorkspaceWindowServer, BodyErrorsPassThroughAndOnlyTimeoutsAreLogged) {
    TestRuntime::run([]() -> Task<void> {
        long before = loggedCount("operation: window server test body error");
        auto own = co_await failureOf([]() -> Task<void> {
            co_await WorkspaceWindowServer::read("window server test body error",
                                                 []() -> int { throw BodyError(); });
        });
        // The error is rethrown to find its type. The catch-all keeps a different error from
        // leaving the coroutine, so a mismatch shows up as a failed expectation.
        bool isBodyError = false;
        try {
            std::rethrow_exception(own);
        } catch (const BodyError&) {
            isBodyError = true;
        } catch (...) {
        }
        EXPECT_TRUE(isBodyError);
        EXPECT_EQ(loggedCount("operation: window server test body error"), before);

        // The operation text is the same as above, so one starting count serves both: the first
        // failure leaves it as it was and this one raises it by 1.
        auto posix = co_await failureOf([]() -> Task<void> {
            co_await WorkspaceWindowServer::read("window server test body error",
                                                 []() -> int { throw Foundation::POSIXError(ETIMEDOUT); });
        });
        EXPECT_TRUE(isTimeout(posix));
        EXPECT_EQ(loggedCount("operation: window server test body error"), before + 1);
    });
}

// Cancelling the caller while the body runs ends the read at once; a time-out that fires after the
// cancellation is not reported.
TEST(WorkspaceWindowServer, CancellationMidBodyWinsAtOnceAndIsNeverLogged) {
    TestRuntime::run([]() -> Task<void> {
        long before = loggedCount("operation: window server test mid body");
        auto start = ContinuousClock::now();
        auto reading = Concurrency::spawn(Concurrency::MainActor::shared(), []() -> Task<int> {
            co_return co_await WorkspaceWindowServer::read("window server test mid body", [] {
                blockFor(seconds(8));
                return 1;
            });
        });
        co_await Concurrency::sleep(seconds(2));
        reading.cancel();
        auto error = co_await failureOf([&reading]() -> Task<void> { co_await reading.value(); });
        EXPECT_TRUE(isCancellation(error));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(2));
        // Moves the clock from 2 s to 6 s, past the 5 s limit but before the body ends at 8 s, so
        // a time-out warning would be in the log by now.
        co_await Concurrency::sleep(seconds(4));
        EXPECT_EQ(loggedCount("operation: window server test mid body"), before);
        WorkspaceWindowServer::queue().sync([] {});
    });
}

TEST(WorkspaceWindowServer, BodiesFromDifferentTasksNeverOverlap) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        auto body = [&inside, &most] {
            // The increment gives the number of bodies inside, this one included, so a body that
            // runs alone returns 1.
            int now = ++inside;
            most = std::max(most.load(), now);
            // Staying inside for 300 ms gives an overlap time to show. Four bodies in a row take
            // 1.2 s, so even the last is well within its 5 s.
            blockFor(milliseconds(300));
            --inside;
            return now;
        };
        std::vector<Concurrency::TaskHandle<int>> readers;
        for (int index = 0; index < 4; ++index) {
            // All four are started before any is awaited, so they compete for the queue. The
            // copies of body share the two counters, which it captures by reference.
            readers.push_back(
                Concurrency::spawn(Concurrency::GlobalExecutor::shared(), [body]() -> Task<int> {
                    co_return co_await WorkspaceWindowServer::read("window server test overlap", body);
                }));
        }
        for (auto& reader : readers) {
            EXPECT_EQ(co_await reader.value(), 1);
        }
        EXPECT_EQ(most.load(), 1);
    });
}

// Queued when called, so two reads overlap with other waits; its 5 s count from the call, and a read dropped
// before its body started never runs it.
TEST(WorkspaceWindowServer, ReadNowQueuesAtTheCallAndADroppedOneNeverRuns) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<int> runs{0};
        auto reading = WorkspaceWindowServer::readNow("window server test now", [&runs] { return ++runs; });
        // The body has run before anything is awaited, which shows that the call itself queued it.
        WorkspaceWindowServer::queue().sync([] {});
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(co_await std::move(reading), 1);

        auto start = ContinuousClock::now();
        auto slow = WorkspaceWindowServer::readNow("window server test now slow", [] {
            blockFor(seconds(6));
            return 0;
        });
        {
            // The result goes out of scope at once, while the slow body queued ahead still has the
            // queue, so this body cannot have started.
            auto dropped = WorkspaceWindowServer::readNow("window server test now dropped", [&runs] { return ++runs; });
        }
        // On the test clock: the 2 s pass at once, and the time-out still falls 5 s after the call.
        co_await Concurrency::sleep(seconds(2));
        // Awaiting starts at 2 s and fails at 5 s; a limit counted from the await would end at 7
        // s.
        auto error = co_await failureOf([&slow]() -> Task<void> { co_await std::move(slow); });
        EXPECT_TRUE(isTimeout(error));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(5));
        // The dropped body's turn would come after the slow one, so the count is checked only once
        // the queue has passed that point. The 1 is from the first read.
        WorkspaceWindowServer::queue().sync([] {});
        EXPECT_EQ(runs.load(), 1);
    });
}

// What is dropped goes on the queue's thread, after the bodies queued before it, and the caller does not wait for it.
TEST(WorkspaceWindowServer, ADroppedValueIsDestroyedOnTheQueueAfterEarlierBodies) {
    struct Marked {
        std::shared_ptr<std::string> destroyedOn = std::make_shared<std::string>("not yet");
        Marked() = default;
        // Moving leaves the source's pointer null, so its destructor writes nothing and only the
        // last holder records a label. Declaring this constructor also rules out copies.
        Marked(Marked&& other) noexcept = default;
        ~Marked() {
            if (destroyedOn) {
                *destroyedOn = Foundation::DispatchQueue::currentLabel();
            }
        }
    };
    TestRuntime::run([]() -> Task<void> {
        Foundation::DispatchSemaphore release(0);
        // Keeps the queue busy until the signal, so whatever drop queues has to wait behind this
        // block.
        WorkspaceWindowServer::queue().async([&release] { release.wait(); });
        Marked marked;
        // A second owner of the string, so it can still be read after marked has been handed over
        // and destroyed.
        auto destroyedOn = marked.destroyedOn;
        WorkspaceWindowServer::drop(std::move(marked));
        // Reached while the queue is still blocked, so drop returned without waiting. If it
        // waited, the signal below would never be sent.
        EXPECT_EQ(*destroyedOn, "not yet");
        release.signal();
        WorkspaceWindowServer::queue().sync([] {});
        EXPECT_EQ(*destroyedOn, WorkspaceWindowServer::queueLabel);
        // Nothing is awaited here, so this statement is what makes the lambda a coroutine that
        // yields a Task.
        co_return;
    });
}

} // namespace WorkspaceWindowServerTests
