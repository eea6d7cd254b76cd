#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace Concurrency {

// Thrown by `TestRuntime::run` when its task can never finish: nothing is runnable, no timer is pending and no
// activity is outstanding.
class TestRuntimeStall : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by `TestRuntime::run` when a run leaves behind what would hold up a later run: work in flight that does
// not end, jobs whose executor went away, tasks bound to an executor that is gone. The message names them.
class TestRuntimeLeftover : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a top-level task to completion with the calling thread as the main actor, on the virtual clock by
// default: whenever nothing can run, time jumps to the next deadline, so long waits cost no real time and every
// run is the same run. Returns the task's value or rethrows its error.
//
// Nothing of a run outlives it. Once its task has ended, the run winds down on its own clock: tasks the test
// left running are cancelled and drained, and the timers of the run that come due within `windDown` fire, as
// they would have had the test waited a little longer (so no debounce or throttle is left half done); work
// queued or running meanwhile ends, and the run's timers still pending after that are dropped. Between runs the
// virtual clock stands still where the task ended. What cannot be wound down fails the run with
// `TestRuntimeLeftover`; a run that starts while work of an earlier one is still in flight fails the same way
// instead of stalling.
class TestRuntime {
public:
    struct Options {
        bool virtualTime = true;
        // How far the clock of a virtual run goes on after its task has ended. Real-time runs do not wait.
        Duration windDown = seconds(60);
        // Real time with nothing runnable, no timer and no activity before the run counts as stalled.
        std::chrono::milliseconds stallLimit{std::chrono::seconds(10)};
    };

    template <class F> static TaskResultOf<F> run(F operation) { return run(std::move(operation), Options{}); }

    template <class F> static TaskResultOf<F> run(F operation, Options options) {
        auto run = begin(options);
        auto ending = std::make_shared<Ending>();
        auto handle = spawn(MainActor::shared(), std::move(operation));
        Runtime::setTimerHorizon(std::nullopt);
        // The wind-down starts where the task ends: its last job still counts as work in flight here, so the
        // clock cannot have moved on. Wakes the main loop when the task ends elsewhere.
        handle.whenFinished([options, ending] {
            ending->record(options);
            MainActor::shared().wakeUp();
        });
        bool finished = MainActor::shared().runUntil([&] { return ending->recorded(); }, options.stallLimit);
        auto left = end(options, run, *ending);
        if (!finished) {
            throw TestRuntimeStall("TestRuntime: the task can never finish (nothing runnable, no timer pending)" +
                                   (left.empty() ? std::string() : "; " + left));
        }
        if (!left.empty()) {
            throw TestRuntimeLeftover("TestRuntime: the run left behind " + left);
        }
        return handle.result();
    }

    // Where the virtual clocks start on every run.
    static Instant virtualStart();
    static WallClock::TimePoint virtualWallStart();

private:
    // Where the task of a run ended, on both clocks.
    class Ending {
    public:
        void record(const Options& options);
        bool recorded() const { return recorded_.load(std::memory_order_acquire); }
        Instant at() const { return at_; }
        WallClock::TimePoint wallAt() const { return wallAt_; }

    private:
        Instant at_{};
        WallClock::TimePoint wallAt_{};
        std::atomic<bool> recorded_{false};
    };

    static Runtime::RunID begin(const Options& options);
    // Winds the run down; describes what could not be, or gives an empty text.
    static std::string end(const Options& options, Runtime::RunID run, const Ending& ending);
};

} // namespace Concurrency
