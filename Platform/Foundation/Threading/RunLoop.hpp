#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Foundation {

class RunLoop;

// A version-0 source: signalled from any thread, performed by the run loops it was added to.
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
public:
    RunLoopSource(int order, Concurrency::UniqueFunction<void()> perform);

    // Marks the source as ready; the loop performs it on its next pass (waking it is the caller's business,
    // as on the platform, but a sleeping loop is woken anyway).
    void signal();
    // Removes the source from every loop; a pending signal is dropped.
    void invalidate();
    bool isValid() const;
    int order() const { return order_; }

private:
    friend class RunLoop;
    const int order_;
    Concurrency::UniqueFunction<void()> perform_;
    // Guards `loops_` and the changes of `valid_`; taken before any loop's lock. The flags are atomic: the loops
    // read them under their own locks.
    mutable std::mutex mutex_;
    std::atomic<bool> valid_{true};
    std::atomic<bool> signalled_{false};
    std::vector<std::weak_ptr<RunLoop>> loops_;
};

// A one-shot (interval zero) or repeating timer on the continuous clock.
class RunLoopTimer : public std::enable_shared_from_this<RunLoopTimer> {
public:
    RunLoopTimer(Concurrency::Instant fireDate, Concurrency::Duration interval,
                 std::function<void(RunLoopTimer&)> callback);
    ~RunLoopTimer();

    void invalidate();
    bool isValid() const;
    Concurrency::Instant fireDate() const;
    Concurrency::Duration interval() const { return interval_; }

private:
    friend class RunLoop;
    const Concurrency::Duration interval_;
    std::function<void(RunLoopTimer&)> callback_;
    // Guards `loop_`; taken before the loop's lock. Once added, the other fields are the loop's, under its lock.
    mutable std::mutex mutex_;
    Concurrency::Instant fireDate_;
    std::atomic<bool> valid_{true};
    bool due_ = false;
    std::uint64_t runtimeTimer_ = 0;
    std::weak_ptr<RunLoop> loop_;
};

// A thread's run loop. It sleeps until a source is signalled, a timer comes due or a block is queued; it never
// polls. A loop counts as runtime activity while it runs and has work pending, so virtual time waits for it.
// The main thread's loop is served by the main actor: its work runs as main-actor jobs.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Mode = std::string;
    static const Mode defaultMode;
    static const Mode commonModes;
    static const Mode eventTrackingMode;

    enum class RunResult { finished = 1, stopped = 2, timedOut = 3, handledSource = 4 };

    // The calling thread's loop, created on first use.
    static std::shared_ptr<RunLoop> current();
    static std::shared_ptr<RunLoop> main();

    ~RunLoop();

    void addSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode);
    void removeSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode);
    bool containsSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode) const;
    void addTimer(const std::shared_ptr<RunLoopTimer>& timer, const Mode& mode);
    void removeTimer(const std::shared_ptr<RunLoopTimer>& timer, const Mode& mode);
    // Queues a block for the next pass in `mode`.
    void performBlock(const Mode& mode, Concurrency::UniqueFunction<void()> block);
    void performBlock(Concurrency::UniqueFunction<void()> block) { performBlock(commonModes, std::move(block)); }

    // Runs in the default mode until stopped, or until the mode has nothing left to wait for.
    void run();
    // One run in `mode`: ends when stopped, when the mode is empty, when `timeout` has passed on the
    // continuous clock, or after a source was performed when `returnAfterSourceHandled` is set.
    RunResult runInMode(const Mode& mode, Concurrency::Duration timeout, bool returnAfterSourceHandled);
    // Ends the current run, or the next one at once when none is running.
    void stop();
    void wakeUp();
    bool isMain() const { return isMain_; }
    bool isWaiting() const;

private:
    struct SourceEntry {
        std::shared_ptr<RunLoopSource> source;
        Mode mode;
    };
    struct TimerEntry {
        std::shared_ptr<RunLoopTimer> timer;
        Mode mode;
    };
    struct BlockEntry {
        Mode mode;
        Concurrency::UniqueFunction<void()> block;
    };

    explicit RunLoop(bool isMain);
    static bool modeMatches(const Mode& itemMode, const Mode& runMode);

    // Everything below is called with the loop's lock held.
    bool hasPendingLocked(const Mode& mode) const;
    bool hasAnyPendingLocked() const;
    bool isEmptyLocked(const Mode& mode) const;
    // Brings the loop's activity up to date and notifies a sleeping loop of pending work.
    void updateLocked();
    // The same without notifying: whether the loop sleeps in its wait with work pending, so that the caller
    // notifies it once the lock is released.
    bool refreshLocked();
    void structureChangedLocked();
    void scheduleTimerLocked(const std::shared_ptr<RunLoopTimer>& timer);
    void timerFired(const std::shared_ptr<RunLoopTimer>& timer);

    // Performs what is pending in `mode`; returns whether a source was performed.
    bool performPending(const Mode& mode);
    void mainPass();

    const bool isMain_;
    // Each loop has its own lock, so a thread signalling one loop never waits for another loop's pass.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SourceEntry> sources_;
    std::vector<TimerEntry> timers_;
    std::deque<BlockEntry> blocks_;
    std::vector<Mode> runningModes_;
    bool stopRequested_ = false;
    bool wakeRequested_ = false;
    bool waiting_ = false;
    bool holdsActivity_ = false;
    bool mainPassScheduled_ = false;
    // A pass of `runInMode` is performing what was pending.
    bool performing_ = false;

    friend class RunLoopSource;
    friend class RunLoopTimer;
};

} // namespace Foundation
