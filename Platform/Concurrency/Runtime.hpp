#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Concurrency {

// The process-wide scheduler core: the continuous clock (real or virtual), timers, and the count of work in
// flight. Under virtual time the clock only moves when no work is queued or running anywhere and no external
// activity is outstanding: it then jumps to the next timer deadline. Nothing polls: the timer thread sleeps
// until a deadline (real time) or until the system goes quiet (virtual time).
class Runtime {
public:
    using TimerID = std::uint64_t;

    // `fire` runs on the runtime's timer thread once the deadline has passed; it must be short (enqueue work).
    static TimerID scheduleTimer(Instant deadline, Job fire);
    // As `scheduleTimer`, for a timer that only keeps a decoration moving (an indeterminate spinner, which the Mac
    // animates without the program): it fires like any other, but is not work waiting to happen, so a machine
    // with only such timers pending counts as idle (`nextTimerDeadline` leaves it out).
    static TimerID scheduleAmbientTimer(Instant deadline, Job fire);
    // True when the timer was still pending; its `fire` is then dropped without running.
    static bool cancelTimer(TimerID id);

    // Work in flight: every queued or running job, and every external activity (a real thread or process the
    // system waits on). Executors count their jobs themselves.
    static void beginActivity() noexcept;
    static void endActivity() noexcept;

    static Instant now();
    static WallClock::TimePoint wallNow();

    static bool usesVirtualTime();
    // Switches to virtual time starting at `start`, with the wall clock reading `wallStart` at that moment, and
    // the timer horizon at `horizon` (see `setTimerHorizon`). Switching to real time lifts the horizon.
    static void useVirtualTime(Instant start, WallClock::TimePoint wallStart,
                               std::optional<Instant> horizon = std::nullopt);
    static void useRealTime();
    // Moves virtual time forward by hand, firing the timers that come due (tests that are not inside a task).
    static void advanceVirtualTime(Duration by);

    static void setMainThread(std::thread::id id);
    static std::thread::id mainThread();
    static bool isMainThread();

    static std::size_t pendingTimerCount();
    static long activityCount();
    // Nothing queued, running or outstanding, and no timer left to fire (before the horizon, when one is set).
    static bool isQuiescent();

    // Test runs. Timers scheduled while a run is marked belong to it, whichever thread schedules them.
    using RunID = std::uint64_t;
    static RunID markRunStart();
    static void markRunEnd();
    // Timers due after `horizon` do not fire (virtual time stops there) until it is lifted with nothing.
    static void setTimerHorizon(std::optional<Instant> horizon);
    // Whether a timer of `run` is pending that may fire before the horizon.
    static bool hasTimersBeforeHorizon(RunID run);
    // Drops the pending timers of `run` without firing them; returns how many there were.
    static std::size_t dropPendingTimers(RunID run);

    // Work that can never be done (jobs dropped with their executor): reported on standard error at once and
    // kept until a test runtime collects it.
    static void reportAbandonedWork(std::string description);
    static std::vector<std::string> takeAbandonedWork();
};

// Marks a thread as blocked for a scope (a semaphore or group wait, a synchronous dispatch). A thread that runs
// counted work stops counting while it is blocked, so virtual time can reach the deadline of a bounded wait;
// other threads are unaffected.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

    // Counted work that runs on this thread (executor jobs, run-loop passes) enters and leaves through these.
    static void enterCountedWork() noexcept;
    static void leaveCountedWork() noexcept;

    // For waits whose waker hands the activity back (so no gap opens between the wake and the waiter running):
    // ends the activity units of this thread's counted work and returns how many the waker must begin again.
    static int releaseThreadActivity() noexcept;

private:
    int released_;
};

// Holds the runtime busy while a real thread or process that will produce work is running, so virtual time
// does not jump past it.
class ActivityToken {
public:
    ActivityToken() { Runtime::beginActivity(); }
    ~ActivityToken() { release(); }
    ActivityToken(const ActivityToken&) = delete;
    ActivityToken& operator=(const ActivityToken&) = delete;
    ActivityToken(ActivityToken&& other) noexcept : held_(other.held_) { other.held_ = false; }
    ActivityToken& operator=(ActivityToken&& other) noexcept {
        if (this != &other) {
            release();
            held_ = other.held_;
            other.held_ = false;
        }
        return *this;
    }
    void release() noexcept {
        if (held_) {
            held_ = false;
            Runtime::endActivity();
        }
    }

private:
    bool held_ = true;
};

} // namespace Concurrency
