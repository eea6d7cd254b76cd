/*
 * Runs the per-process worker threads against simulated processes: tests start applications and
 * helpers, ask the manager for workers by pid, and check which worker comes back, its thread name,
 * the lines logged and that stopped threads end. The fixture holds the manager and reads the log
 * as a slice that begins at a line count taken earlier. Tests that depend on an exit or a stop run
 * as coroutines, because the manager's reaction shows up only after a short sleep has let it run.
 */
#include "AccessibleMac.hpp"

#include "CoreSupport/tests/LogFiles.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <atomic>
#include <thread>

namespace WorkerThreadManagerTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using WindowToolsTesting::threadsEnded;

// Has the same name as the class it tests, so inside this namespace the real one must be written
// `WT::WorkerThreadManager`.
class WorkerThreadManager : public WindowToolsTesting::AccessibleMac {
protected:
    std::shared_ptr<WT::WorkerThreadManager> manager = WT::WorkerThreadManager::make();

    // Runs after each test body, so a worker thread that outlives the reset fails the test even
    // when its own checks passed.
    ~WorkerThreadManager() override { EXPECT_TRUE(threadsEnded(manager->resetForTesting())); }

    // The manager's own lines (not its workers') logged while `body` ran, each from its "[WorkerManager]" on.
    // Nothing of the manager or its workers is written to standard output, where a write blocks once nobody reads.
    template <class F> std::string logged(F body) {
        // The count must be taken before `body` runs; it is what separates the body's lines from
        // those logged earlier.
        auto before = LogFiles::allLoggedLines().size();
        // GoogleTest redirects the standard output of the whole process, so text written by a
        // worker thread during `body` is caught too.
        testing::internal::CaptureStdout();
        body();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return managerLinesSince(before);
    }
    // `before` is an earlier size of the log: with 10 then and 13 lines now, indexes 10, 11 and 12
    // are looked at. Lines without the tag are skipped, and whatever precedes the tag is cut off
    // so that tests can compare exact text. Without a matching line the result is empty.
    static std::string managerLinesSince(std::size_t before) {
        const auto& lines = LogFiles::allLoggedLines();
        std::string result;
        for (auto index = before; index < lines.size(); ++index) {
            auto start = lines[index].find("[WorkerManager]");
            if (start != std::string::npos) {
                result += lines[index].substr(start) + "\n";
            }
        }
        return result;
    }
    // The added newline ties the match to the end of a line, so a search ending in "PID: 12" is
    // not satisfied by "PID: 123".
    static bool contains(const std::string& text, const std::string& line) {
        return text.find(line + "\n") != std::string::npos;
    }
};

TEST_F(WorkerThreadManager, AProcessTreeSharesOneWorkerNamedAfterItsRootApplication) {
    auto app = startApplication("My App");
    auto helper = startProcess("renderer", app);
    std::shared_ptr<CoreSupport::WorkerThread> first;
    std::shared_ptr<CoreSupport::WorkerThread> second;
    auto lines = logged([&] {
        // The helper asks first, so the worker is created through the lookup of its root; the
        // application's own request must then find that worker.
        first = manager->worker(helper);
        second = manager->worker(app);
    });
    EXPECT_EQ(first, second);
    // The name is lowercased and its space becomes an underscore: "My App" with pid 501 gives
    // "com.worker.my_app.501".
    EXPECT_EQ(first->thread()->name(), "com.worker.my_app." + std::to_string(app));
    // Comparing the whole text also shows that the second request logged no creation.
    EXPECT_EQ(lines, "[WorkerManager] Created worker for PID: " + std::to_string(app) + "\n");
    EXPECT_EQ(manager->rootPID(helper), app);
}

TEST_F(WorkerThreadManager, ConcurrentFirstRequestsMakeOneWorker) {
    auto app = startApplication("Racer");
    // All four slots exist before a thread starts and each thread writes its own one, so the
    // results need no lock.
    std::vector<std::shared_ptr<CoreSupport::WorkerThread>> seen(4);
    auto lines = logged([&] {
        std::vector<std::thread> threads;
        for (std::size_t index = 0; index < seen.size(); ++index) {
            // `index` is captured by value because the loop goes on changing it while the thread
            // runs.
            threads.emplace_back([&, index] { seen[index] = manager->worker(app); });
        }
        // Joined inside the body, so that the log is complete when `logged` reads it and no
        // joinable thread is destroyed, which would end the program.
        for (auto& thread : threads) {
            thread.join();
        }
    });
    for (const auto& worker : seen) {
        EXPECT_EQ(worker, seen.front());
    }
    EXPECT_EQ(lines, "[WorkerManager] Created worker for PID: " + std::to_string(app) + "\n");
}

TEST_F(WorkerThreadManager, TheRootsExitEndsItsWorkerAndItsCachedRoots) {
    TestRuntime::run([this]() -> Task<void> {
        auto app = startApplication("Editor");
        auto helper = startProcess("indexer", app);
        auto worker = manager->worker(helper);
        // The helper's exit only forgets the helper.
        machine->killProcess(helper);
        // Suspending here gives the report of the exit time to reach the manager before the checks
        // below.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(manager->worker(app), worker);
        EXPECT_FALSE(worker->thread()->isFinished());

        // `logged` takes a plain callable, which cannot suspend this coroutine, so the lines are
        // counted by hand around the sleep.
        auto before = LogFiles::allLoggedLines().size();
        machine->killProcess(app);
        // Reported twice (notification and process source): the second report changes nothing.
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        auto lines = managerLinesSince(before);
        EXPECT_EQ(lines, "[WorkerManager] Stopping and removing worker for PID: " + std::to_string(app) + "\n");
        EXPECT_TRUE(threadsEnded({worker}));

        // The pid is used again: a new worker for the new process.
        Simulator::ProcessSpec again;
        again.name = "Editor";
        again.pid = app;
        again.isApplication = true;
        machine->startProcess(again);
        std::shared_ptr<CoreSupport::WorkerThread> renewed;
        lines = logged([&] { renewed = manager->worker(app); });
        // The old worker is still held by `worker`, so the new one cannot have been given its
        // address and the pointers can be compared.
        EXPECT_NE(renewed, worker);
        EXPECT_TRUE(contains(lines, "[WorkerManager] Created worker for PID: " + std::to_string(app)));
    });
}

TEST_F(WorkerThreadManager, AWorkerForPidZeroStopsAtOnceAndCancelsItsWork) {
    TestRuntime::run([this]() -> Task<void> {
        std::shared_ptr<CoreSupport::WorkerThread> worker;
        auto lines = logged([&] { worker = manager->worker(0); });
        EXPECT_EQ(worker->thread()->name(), "com.worker.0");
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        // The stopped worker stays registered: a second request returns it and does not make
        // another.
        EXPECT_EQ(manager->worker(0), worker);
        bool cancelled = false;
        try {
            // Queued after the stop, so the body's 1 never arrives: awaiting the work must throw
            // the cancellation and must not hang.
            auto waiting = worker->enqueueAndWait("late", 0, [] { return 1; });
            co_await std::move(waiting);
        } catch (const Concurrency::CancellationError&) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(threadsEnded({worker}));
    });
}

} // namespace WorkerThreadManagerTests
