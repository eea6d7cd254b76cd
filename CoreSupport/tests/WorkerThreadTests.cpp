/*
 * Exercises a WorkerThread from outside, through its queue, its awaited calls, its stop and its
 * log lines. Most tests park the worker inside a Gate item, so that later requests are surely
 * still pending, then queue work that writes to a Journal, open the gate and compare the journal
 * with an exact order. The flush helper marks the point where the queue has drained and the
 * journal can be read. Journals and gates captured by reference live in the test body, so a test
 * has to see its items finished before it returns.
 */
#include "CoreSupport/WorkerThread.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

namespace WorkerThreadTests {

using namespace Concurrency;
using CoreSupport::WorkerThread;

namespace {
// Holds the worker inside an item until the test opens it; the worker stays busy (and counted) meanwhile.
class Gate {
public:
    // The predicate is checked before sleeping, so a gate opened early lets the worker straight
    // through, and a spurious wakeup does not. Once open, a gate stays open.
    void wait() {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Records what ran and what was cancelled, in order, from any thread.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can compare it while the worker may still be
    // adding entries.
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The returned work keeps a pointer to this journal and its own copy of the text, so the
    // journal must outlive the queued item.
    WorkerThread::Work record(std::string entry) {
        return [this, entry] { add(entry); };
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// One call site for every request it makes, so equal identifiers compose equal ids.
void enqueueFromOneSite(WorkerThread& worker, const std::string& id, double delay, Journal& journal,
                        const std::string& name) {
    // The first callback is the work and the second is the cancel handler. A request named "first"
    // therefore leaves "run first" or "cancel first" in the journal, which shows how it ended.
    worker.enqueue(id, delay, journal.record("run " + name), journal.record("cancel " + name));
}

// Waits until everything queued before it on the worker has run.
Task<void> flush(WorkerThread& worker) {
    // A fresh number gives each flush its own id. With a fixed id, two flushes pending together
    // would share id and call site, and the newer would replace the older one that somebody still
    // awaits.
    static std::atomic<int> counter{0};
    // With delay 0 the empty item joins the tail at once, so the wait covers only what is already
    // in the queue. A delayed item whose timer has not fired yet is not waited for.
    co_await worker.enqueueAndWait("flush-" + std::to_string(++counter), 0, [] {});
}

// A type of its own lets a test prove that an exception thrown on the worker reaches the awaiting
// task with its type intact.
struct TestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

TEST(WorkerThread, StartsWithItsRunLoopReadyAndRunsWorkOnItsOwnThread) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.worker");
        // Read straight after make, with no waiting: the run loop must already exist by the time
        // make returns.
        EXPECT_NE(worker->runLoop(), nullptr);
        auto name = co_await worker->enqueueAndWait("name", 0, [] { return Foundation::Thread::currentName(); });
        EXPECT_EQ(name, "test.worker");
        auto unnamed = WorkerThread::make();
        // The name read on the thread itself shows which fallback a worker made without a name
        // receives.
        auto defaultName = co_await unnamed->enqueueAndWait("name", 0, [] { return Foundation::Thread::currentName(); });
        EXPECT_EQ(defaultName, "com.custom.worker.thread");
        worker->stop();
        unnamed->stop();
    });
}

// The lines of a worker's life (its loop starting and ending, its end) are in the log; none is written to standard
// output, where a write blocks once nobody reads it.
TEST(WorkerThread, ItsLifeIsLoggedAndNothingIsWrittenToStandardOutput) {
    // Earlier tests log too, so only lines from this index onwards are looked at.
    auto before = LogFiles::allLoggedLines().size();
    testing::internal::CaptureStdout();
    auto worker = WorkerThread::make("logged.worker");
    // The thread is held separately because the worker is released below, and the test still has
    // to watch the thread finish.
    auto thread = worker->thread();
    worker->stop();
    worker.reset();
    // The limit turns a loop that never exits into a failed assertion instead of a hung test run.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!thread->isFinished() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    // Capturing has to end before the ASSERT below, which returns from the test on failure and
    // would leave standard output captured.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(thread->isFinished());
    std::vector<std::string> named;
    long ends = 0;
    const auto& lines = LogFiles::allLoggedLines();
    for (auto index = before; index < lines.size(); ++index) {
        auto start = lines[index].find("[WorkerThread] ");
        if (start == std::string::npos) {
            continue;
        }
        // Drops whatever the logger puts before the tag, so that lines can be compared as whole
        // strings.
        auto line = lines[index].substr(start);
        if (line.find("logged.worker") != std::string::npos) {
            named.push_back(line);
        }
        // The end line carries no worker name, so it cannot be tied to this worker and is counted
        // apart from the named lines.
        ends += line == "[WorkerThread] Deinit";
    }
    // The loop's lines come from the worker's thread, the end from whichever thread lets the worker go last.
    std::sort(named.begin(), named.end());
    // After sorting, "exited" comes before "started", so this list says nothing about the order in
    // which the two were logged.
    EXPECT_EQ(named, (std::vector<std::string>{"[WorkerThread] logged.worker exited loop.",
                                               "[WorkerThread] logged.worker started loop."}));
    // At least one, not exactly one: a worker from an earlier test may log its end within the same
    // span.
    EXPECT_GE(ends, 1);
}

TEST(WorkerThread, NewerRequestFromTheSameCallSiteReplacesThePendingOne) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.replace");
        Journal journal;
        Gate gate;
        // While this item blocks, both "same" requests stay pending, so the second has something
        // to replace. If the worker were free, "first" could already have run.
        worker->enqueue("gate", 0, [&] { gate.wait(); });
        enqueueFromOneSite(*worker, "same", 0, journal, "first");
        enqueueFromOneSite(*worker, "same", 0, journal, "second");
        // The same identifier from another call site is a different item.
        worker->enqueue("same", 0, journal.record("run other site"));
        gate.open();
        co_await flush(*worker);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"cancel first", "run second", "run other site"}));
        worker->stop();
    });
}

TEST(WorkerThread, ItemQueuedFromRunningWorkRunsRightAfterIt) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.nested");
        Journal journal;
        Gate gate;
        worker->enqueue("gate", 0, [&] { gate.wait(); });
        // Waits for the inner item itself. A flush queued here could land ahead of "inner", which
        // joins the queue only when "outer" runs, and the test would then read the journal too
        // early.
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> innerRan) {
            worker->enqueue("outer", 0, [&, innerRan] {
                journal.add("outer");
                worker->enqueue("inner", 0, [&, innerRan] {
                    // Recorded before the resume, so the entry is there when the test continues.
                    journal.add("inner");
                    innerRan.resume();
                });
            });
            worker->enqueue("after", 0, journal.record("after"));
            gate.open();
        });
        // The gate opens only after "after" is queued, so "outer" finds it already waiting. The
        // inner item joins the tail behind it, and does not jump ahead.
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"outer", "after", "inner"}));
        worker->stop();
    });
}

TEST(WorkerThread, DelayedItemsJoinTheQueueTailWhenTheirTimerFires) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.delay");
        Journal journal;
        auto start = ContinuousClock::now();
        // Written on the worker and read by the test, hence atomic; -1 stands for not having run.
        std::atomic<double> ranAt{-1};
        worker->enqueue("late", 0.5, [&] {
            ranAt = toSeconds(ContinuousClock::now() - start);
            journal.add("late");
        });
        // Zero, negative and not-a-number delays must all count as no delay. The delay is part of
        // the identifier because the three requests share one call site and would otherwise
        // replace each other.
        for (double delay : {0.0, -1.0, std::nan("")}) {
            worker->enqueue("now " + std::to_string(delay), delay, journal.record("immediate"));
        }
        co_await flush(*worker);
        // The late item was queued first yet is absent: a delayed item takes its place in the
        // queue when its timer fires, not when it is requested.
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"immediate", "immediate", "immediate"}));
        co_await Concurrency::sleep(seconds(1));
        co_await flush(*worker);
        // Exact equality needs a clock that lands precisely on the deadline; a wall clock would
        // overshoot 0.5 by a little.
        EXPECT_EQ(ranAt.load(), 0.5);
        EXPECT_EQ(journal.entries().back(), "late");
        worker->stop();
    });
}

TEST(WorkerThread, ImmediateRequestReplacesADelayedOneWithTheSameID) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.replace-delayed");
        Journal journal;
        enqueueFromOneSite(*worker, "x", 5, journal, "delayed");
        enqueueFromOneSite(*worker, "x", 0, journal, "immediate");
        // Sleeps well past the 5 second delay, so a timer that survived the replacement would have
        // fired and left "run delayed" in the journal.
        co_await Concurrency::sleep(seconds(10));
        co_await flush(*worker);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"cancel delayed", "run immediate"}));
        worker->stop();
    });
}

TEST(WorkerThread, StopCancelsEverythingPendingOnceAndRefusesLaterWork) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.stop");
        Journal journal;
        // Shared with the item: the worker may still be leaving it when the test ends.
        auto gate = std::make_shared<Gate>();
        // Waits until the gate item is running. Otherwise stop could find it still pending and
        // cancel it with the rest.
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> started) {
            worker->enqueue("gate", 0, [gate, started] {
                started.resume();
                gate->wait();
            });
        });
        enqueueFromOneSite(*worker, "a", 0, journal, "a");
        enqueueFromOneSite(*worker, "b", 0, journal, "b");
        enqueueFromOneSite(*worker, "c", 0, journal, "c");
        enqueueFromOneSite(*worker, "d", 3, journal, "delayed");
        // The gate is still closed here, so stop has to return without waiting for the running
        // item. The second call must not run the cancel handlers again.
        worker->stop();
        worker->stop();
        gate->open();
        // The delayed item is cancelled first although it was requested last; the queued ones
        // follow in queue order.
        EXPECT_EQ(journal.entries(),
                  (std::vector<std::string>{"cancel delayed", "cancel a", "cancel b", "cancel c"}));
        enqueueFromOneSite(*worker, "e", 0, journal, "after stop");
        // Read right after the enqueue, so a stopped worker has to call the cancel handler before
        // enqueue returns.
        EXPECT_EQ(journal.entries().back(), "cancel after stop");
        bool ran = false;
        EXPECT_THROW(co_await worker->enqueueAndWaitThrowing("late", 0, [&] { ran = true; }), CancellationError);
        EXPECT_FALSE(ran);
    });
}

TEST(WorkerThread, AwaitedWorkDeliversValuesAndErrors) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.await");
        int value = co_await worker->enqueueAndWait("value", 0, [] { return 41 + 1; });
        EXPECT_EQ(value, 42);
        EXPECT_THROW(co_await worker->enqueueAndWaitThrowing("error", 0,
                                                             []() -> int { throw TestError("from the worker"); }),
                     TestError);
        worker->stop();
    });
}

TEST(WorkerThread, CancellingTheAwaitingTaskDropsAQueuedItemButNotARunningOne) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.cancel");
        Gate gate;
        std::atomic<bool> queuedRan{false};
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> started) {
            worker->enqueue("gate", 0, [&, started] {
                started.resume();
                gate.wait();
            });
        });
        auto queued = spawn(MainActor::shared(), [&]() -> Task<void> {
            co_await worker->enqueueAndWait("queued", 0, [&] { queuedRan = true; });
        });
        // Lets the spawned task start and queue its item. Without this the cancel would hit a task
        // that had queued nothing, which is the case of the next test.
        co_await yield();
        queued.cancel();
        // The gate is still closed, so the error must arrive without the worker getting to the
        // item.
        EXPECT_THROW(co_await queued.value(), CancellationError);
        gate.open();
        // Had the dropped item stayed in the queue, it would have run before this flush returned.
        co_await flush(*worker);
        EXPECT_FALSE(queuedRan);

        Gate running;
        std::shared_ptr<TaskHandle<int>> started = std::make_shared<TaskHandle<int>>();
        co_await withCheckedContinuation<void>([&](CheckedContinuation<void> inside) {
            *started = spawn(MainActor::shared(), [&, inside]() -> Task<int> {
                auto work = [&, inside] {
                    // Resumed from inside the item, so the cancel below is certain to meet work
                    // that has already begun. That work completes and its 7 is delivered despite
                    // the cancel.
                    inside.resume();
                    running.wait();
                    return 7;
                };
                co_return co_await worker->enqueueAndWait("running", 0, std::move(work));
            });
        });
        started->cancel();
        running.open();
        int value = co_await started->value();
        EXPECT_EQ(value, 7);
        worker->stop();
    });
}

TEST(WorkerThread, AwaitFromAnAlreadyCancelledTaskFailsWithoutRunningWork) {
    TestRuntime::run([]() -> Task<void> {
        auto worker = WorkerThread::make("test.precancelled");
        bool ran = false;
        auto handle = spawn(MainActor::shared(), [&]() -> Task<void> {
            co_await worker->enqueueAndWait("never", 0, [&] { ran = true; });
        });
        // Nothing is awaited between the spawn and this cancel, so the task is already cancelled
        // when it reaches enqueueAndWait.
        handle.cancel();
        EXPECT_THROW(co_await handle.value(), CancellationError);
        co_await flush(*worker);
        EXPECT_FALSE(ran);
        worker->stop();
    });
}

TEST(WorkerThread, ComposedIdentifierNamesTheCallSite) {
    auto location = std::source_location::current();
    auto composed = WorkerThread::composeID("MissionControlObserverLegacy.cleanupObserver", location);
    EXPECT_EQ(composed, "MissionControlObserverLegacy.cleanupObserver-CoreSupport/WorkerThreadTests-" +
                            std::to_string(location.line()));
}

} // namespace WorkerThreadTests
