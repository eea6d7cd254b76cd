#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <chrono>
#include <stdexcept>

namespace Concurrency {

// Thrown by `TestRuntime::run` when its task can never finish: nothing is runnable, no timer is pending and no
// activity is outstanding.
class TestRuntimeStall : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a top-level task to completion with the calling thread as the main actor, on the virtual clock by
// default: whenever nothing can run, time jumps to the next deadline, so long waits cost no real time and every
// run is the same run. Returns the task's value or rethrows its error. Tasks the test left running are
// cancelled and drained before it returns.
class TestRuntime {
public:
    struct Options {
        bool virtualTime = true;
        // Real time with nothing runnable, no timer and no activity before the run counts as stalled.
        std::chrono::milliseconds stallLimit{std::chrono::seconds(10)};
    };

    template <class F> static TaskResultOf<F> run(F operation) { return run(std::move(operation), Options{}); }

    template <class F> static TaskResultOf<F> run(F operation, Options options) {
        begin(options);
        auto handle = spawn(MainActor::shared(), std::move(operation));
        // Wakes the main loop when the task ends on another executor.
        handle.whenFinished([] { MainActor::shared().wakeUp(); });
        bool finished = MainActor::shared().runUntil([&] { return handle.isFinished(); }, options.stallLimit);
        end(options);
        if (!finished) {
            throw TestRuntimeStall("TestRuntime: the task can never finish (nothing runnable, no timer pending)");
        }
        return handle.result();
    }

    // Where the virtual clocks start on every run.
    static Instant virtualStart();
    static WallClock::TimePoint virtualWallStart();

private:
    static void begin(const Options& options);
    static void end(const Options& options);
};

} // namespace Concurrency
