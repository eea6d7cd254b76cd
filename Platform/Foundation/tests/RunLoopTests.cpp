/*
 * Checks run loops on threads of their own and on the main thread, with sources, timers, queued
 * blocks, stopping and timeouts. Nearly all tests run under the test runtime, whose virtual time
 * moves on when nothing is active, so deadlines can be compared exactly. A loop thread must hold
 * an activity token until its loop makes its first pass, or time could run ahead while it is still
 * being set up. A run ends when its mode has no source or timer left, so tests invalidate their
 * sources to let the thread finish.
 */
#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/RunLoop.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace RunLoopTests {

using namespace Concurrency;
using Foundation::RunLoop;
using Foundation::RunLoopSource;
using Foundation::RunLoopTimer;

namespace {
// A thread running its loop in the default mode; `setup` runs on the thread before the loop starts.
// The end of the run is reported through a stream, so the test waits for it without a timer of its own.
struct LoopThread {
    // Set on the new thread before start resumes its caller, so it may be used as soon as start
    // has been awaited and not earlier.
    std::shared_ptr<RunLoop> loop;
    std::pair<AsyncStream<RunLoop::RunResult>, AsyncStream<RunLoop::RunResult>::Continuation> ended =
        AsyncStream<RunLoop::RunResult>::makeStream();

    // Takes the one result that the thread yields, so it is to be awaited once per started thread.
    Task<RunLoop::RunResult> finished() { co_return *co_await ended.first.next(); }

    // The thread's function keeps a pointer to this object, so the object has to stay alive until
    // finished has been awaited.
    Task<void> start(std::function<void(RunLoop&)> setup) {
        // Created before the thread and moved into it, so there is no gap in which the runtime
        // looks idle.
        ActivityToken starting;
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> ready) {
            auto thread = std::make_shared<Foundation::Thread>([this, setup, ready, token = std::move(starting)]() mutable {
                loop = RunLoop::current();
                setup(*loop);
                // Resuming after setup means the caller finds the sources and timers already
                // added.
                ready.resume();
                // Virtual time waits until the loop's first pass, so timers added above are not passed by.
                loop->performBlock([token = std::move(token)]() mutable { token.release(); });
                // The longest duration stands for no deadline, so the run ends by itself or by
                // stop.
                ended.second.yield(loop->runInMode(RunLoop::defaultMode, Duration::max(), false));
            });
            thread->setName("test.loop");
            thread->start();
        });
    }
};
} // namespace

TEST(RunLoop, SignalledSourcePerformsOnTheLoopThreadInOrder) {
    TestRuntime::run([]() -> Task<void> {
        // The callbacks run on the loop's thread while the test reads the list from elsewhere, so
        // both sides take the lock.
        std::mutex mutex;
        std::vector<std::string> performed;
        auto record = [&](std::string what) {
            std::lock_guard lock(mutex);
            // Adding the thread's name lets one comparison check both the order and the thread.
            performed.push_back(what + "@" + Foundation::Thread::currentName());
        };
        auto late = std::make_shared<RunLoopSource>(5, [&] { record("late"); });
        auto early = std::make_shared<RunLoopSource>(1, [&] { record("early"); });
        LoopThread thread;
        co_await thread.start([&](RunLoop& loop) {
            // The later source is added first, so the expected result cannot come from the order
            // of adding. It also joins through the common modes, which include the default mode
            // that is run here.
            loop.addSource(late, RunLoop::commonModes);
            loop.addSource(early, RunLoop::defaultMode);
        });
        // Signalled together within one pass, they are performed in the next pass by their order.
        thread.loop->performBlock([&] {
            // Signals sent from outside the loop could let a pass begin between the two calls and
            // take "late" by itself.
            late->signal();
            early->signal();
        });
        thread.loop->wakeUp();
        // Virtual time moves on once the loop has gone idle, so both sources have been performed
        // when this returns.
        co_await Concurrency::sleep(seconds(1));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(performed, (std::vector<std::string>{"early@test.loop", "late@test.loop"}));
        }
        early->invalidate();
        late->invalidate();
        // With nothing left in the mode the run finishes on its own.
        auto result = co_await thread.finished();
        EXPECT_EQ(result, RunLoop::RunResult::finished);
    });
}

// A worker hands a loop its work by signalling a source and waking the loop; the work may then wait on the
// runtime's clock (a request to an application that answers slowly), and virtual time must reach that deadline,
// also when more work is handed to the loop meanwhile.
TEST(RunLoop, ASourceWaitingOnTheClockLetsVirtualTimePass) {
    TestRuntime::run([]() -> Task<void> {
        auto waited = AsyncStream<Duration>::makeStream();
        // Declared ahead of its value because the callback signals this same source through a
        // reference.
        std::shared_ptr<RunLoopSource> waiting;
        int performed = 0;
        waiting = std::make_shared<RunLoopSource>(0, [report = waited.second, &waiting, &performed]() mutable {
            auto start = ContinuousClock::now();
            // The first call signals the source again while it is still being performed, and the
            // second does not. That makes two calls, each with its own report.
            if (++performed == 1) {
                waiting->signal();
                RunLoop::current()->wakeUp();
            }
            Foundation::DispatchSemaphore never(0);
            // Nobody signals this semaphore, so the wait ends at its deadline, one virtual second
            // after the start. The blocked thread must not count as active, or the clock would
            // stand still and the wait would not end.
            never.wait(start + seconds(1));
            report.yield(ContinuousClock::now() - start);
        });
        LoopThread thread;
        co_await thread.start([&](RunLoop& loop) { loop.addSource(waiting, RunLoop::defaultMode); });
        waiting->signal();
        thread.loop->wakeUp();
        auto first = co_await waited.first.next();
        EXPECT_EQ(first, seconds(1));
        auto second = co_await waited.first.next();
        // The second call measures from its own start, so it also reports one second and not two.
        EXPECT_EQ(second, seconds(1));
        waiting->invalidate();
        auto result = co_await thread.finished();
        EXPECT_EQ(result, RunLoop::RunResult::finished);
    });
}

TEST(RunLoop, TimersFireOnTheContinuousClock) {
    TestRuntime::run([]() -> Task<void> {
        std::mutex mutex;
        std::vector<double> oneShot;
        std::vector<double> repeating;
        auto start = ContinuousClock::now();
        auto elapsed = [start] { return toSeconds(ContinuousClock::now() - start); };
        // An interval of zero makes a timer that fires once and is then no longer valid, which is
        // checked at the end.
        auto once = std::make_shared<RunLoopTimer>(start + seconds(2.5), Duration::zero(), [&](RunLoopTimer&) {
            std::lock_guard lock(mutex);
            oneShot.push_back(elapsed());
        });
        auto every = std::make_shared<RunLoopTimer>(start + seconds(1), seconds(1), [&](RunLoopTimer& timer) {
            std::lock_guard lock(mutex);
            repeating.push_back(elapsed());
            // The third firing, at 3 seconds, invalidates the timer. The one-shot timer was done
            // at 2.5, so the mode is now empty and the run ends at exactly 3.0.
            if (repeating.size() == 3) {
                timer.invalidate();
            }
        });
        LoopThread thread;
        co_await thread.start([&](RunLoop& loop) {
            loop.addTimer(once, RunLoop::defaultMode);
            loop.addTimer(every, RunLoop::commonModes);
        });
        // A loop with no sources or timers left ends its run.
        auto result = co_await thread.finished();
        EXPECT_EQ(result, RunLoop::RunResult::finished);
        EXPECT_EQ(elapsed(), 3.0);
        std::lock_guard lock(mutex);
        EXPECT_EQ(oneShot, (std::vector<double>{2.5}));
        EXPECT_EQ(repeating, (std::vector<double>{1, 2, 3}));
        EXPECT_FALSE(once->isValid());
    });
}

TEST(RunLoop, StopBeforeRunEndsTheNextRunAtOnce) {
    auto loop = RunLoop::current();
    auto source = std::make_shared<RunLoopSource>(0, [] {});
    // With a source present and no deadline the run would wait forever, so a prompt return can
    // come only from the remembered stop. An empty mode would give finished instead.
    loop->addSource(source, RunLoop::defaultMode);
    loop->stop();
    EXPECT_EQ(loop->runInMode(RunLoop::defaultMode, Duration::max(), false), RunLoop::RunResult::stopped);
    // The loop belongs to the test's own thread, so a source left behind would still be there for
    // later tests.
    source->invalidate();
}

TEST(RunLoop, RunWithTimeoutEndsAtTheDeadlineAfterRunningQueuedBlocks) {
    TestRuntime::run([]() -> Task<void> {
        std::atomic<int> blocks{0};
        // Keeps the mode from being empty. Without it the run would end as finished and not reach
        // its timeout.
        auto keepAlive = std::make_shared<RunLoopSource>(0, [] {});
        auto ended = AsyncStream<RunLoop::RunResult>::makeStream();
        auto begin = ContinuousClock::now();
        ActivityToken starting;
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> ready) {
            auto thread = std::make_shared<Foundation::Thread>([&, ready, token = std::move(starting)]() mutable {
                auto loop = RunLoop::current();
                loop->addSource(keepAlive, RunLoop::defaultMode);
                // Queued before the loop runs, so the first pass has to pick it up.
                loop->performBlock([&] { ++blocks; });
                ready.resume();
                loop->performBlock([token = std::move(token)]() mutable { token.release(); });
                ended.second.yield(loop->runInMode(RunLoop::defaultMode, seconds(4), false));
            });
            thread->start();
        });
        auto result = *co_await ended.first.next();
        EXPECT_EQ(result, RunLoop::RunResult::timedOut);
        // The token is released by a block in the first pass, so no virtual time has gone by
        // before the four seconds begin.
        EXPECT_EQ(ContinuousClock::now() - begin, seconds(4));
        EXPECT_EQ(blocks.load(), 1);
        keepAlive->invalidate();
    });
}

TEST(RunLoop, MainLoopWorkRunsOnTheMainActor) {
    TestRuntime::run([]() -> Task<void> {
        bool onMain = false;
        auto timer = std::make_shared<RunLoopTimer>(ContinuousClock::now() + seconds(3), Duration::zero(),
                                                    [&](RunLoopTimer&) { onMain = MainActor::isIsolated(); });
        RunLoop::main()->addTimer(timer, RunLoop::commonModes);
        // The timer is due at 3 seconds. The two sleeps look at 2 and at 4, once before it fires
        // and once after.
        co_await Concurrency::sleep(seconds(2));
        EXPECT_FALSE(onMain);
        co_await Concurrency::sleep(seconds(2));
        EXPECT_TRUE(onMain);
    });
}

} // namespace RunLoopTests
