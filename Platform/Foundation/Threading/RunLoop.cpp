/*
 * Runs blocks, timers and signalled sources on the thread that runs a loop, or on the main actor
 * for the main loop. New work changes state under the loop's mutex_ and goes through
 * refreshLocked, which queues a main actor pass or tells the caller to notify a sleeping
 * runInMode. Both routes lead to performPending, which collects ready items under the lock and
 * calls them without it. Where an item's lock and a loop's lock are held together, the item's is
 * taken first. A running secondary loop with work waiting holds one runtime activity.
 */
#include "Platform/Foundation/Threading/RunLoop.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <algorithm>
#include <mutex>

namespace Foundation {

using Concurrency::Runtime;

namespace {
// Filled by the first current() on a thread and dropped when that thread ends; sources and timers
// refer to the loop weakly.
thread_local std::shared_ptr<RunLoop> threadLoop;
} // namespace

const RunLoop::Mode RunLoop::defaultMode = "kCFRunLoopDefaultMode";
const RunLoop::Mode RunLoop::commonModes = "kCFRunLoopCommonModes";
const RunLoop::Mode RunLoop::eventTrackingMode = "NSEventTrackingRunLoopMode";

// MARK: - Sources

RunLoopSource::RunLoopSource(int order, Concurrency::UniqueFunction<void()> perform)
    : order_(order), perform_(std::move(perform)) {}

void RunLoopSource::signal() {
    // Loops are released only after their locks: the last reference may go here, and a loop's end takes its
    // lock. A sleeping loop is notified after its lock too, so it does not wake only to wait for it.
    std::vector<std::shared_ptr<RunLoop>> loops;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return;
        }
        // A flag, not a count: two signals before the next pass lead to one perform_ call.
        signalled_ = true;
        for (auto& weak : loops_) {
            if (auto loop = weak.lock()) {
                loops.push_back(std::move(loop));
            }
        }
    }
    for (auto& loop : loops) {
        bool sleeping;
        {
            std::lock_guard lock(loop->mutex_);
            sleeping = loop->refreshLocked();
        }
        if (sleeping) {
            loop->wake_.notify_all();
        }
    }
}

void RunLoopSource::invalidate() {
    // Declared before the locks so that it is destroyed after them: dropping a loop's last
    // reference runs ~RunLoop, which locks mutex_.
    std::vector<std::shared_ptr<RunLoop>> loops;
    std::lock_guard own(mutex_);
    if (!valid_) {
        return;
    }
    valid_ = false;
    signalled_ = false;
    for (auto& weak : loops_) {
        if (auto loop = weak.lock()) {
            std::lock_guard lock(loop->mutex_);
            // Removes the source from each mode it was added under, not just one.
            std::erase_if(loop->sources_, [this](const auto& entry) { return entry.source.get() == this; });
            loop->structureChangedLocked();
            loops.push_back(std::move(loop));
        }
    }
    loops_.clear();
}

bool RunLoopSource::isValid() const { return valid_; }

// MARK: - Timers

RunLoopTimer::RunLoopTimer(Concurrency::Instant fireDate, Concurrency::Duration interval,
                           std::function<void(RunLoopTimer&)> callback)
    : interval_(interval), callback_(std::move(callback)), fireDate_(fireDate) {}

// The runtime's callback holds the timer weakly, so it can be destroyed while still scheduled; the
// callback left behind would have nothing to fire.
RunLoopTimer::~RunLoopTimer() {
    if (runtimeTimer_ != 0) {
        Runtime::cancelTimer(runtimeTimer_);
    }
}

void RunLoopTimer::invalidate() {
    std::lock_guard own(mutex_);
    auto loop = loop_.lock(); // released after the loop's lock, as in RunLoopSource::signal
    std::unique_lock<std::mutex> lock;
    if (loop) {
        lock = std::unique_lock(loop->mutex_);
    }
    // Only the first call goes on. performPending tests valid_ before and after the callback, so a
    // timer may invalidate itself from inside it and is then not rescheduled.
    if (!valid_.exchange(false)) {
        return;
    }
    if (runtimeTimer_ != 0) {
        Runtime::cancelTimer(runtimeTimer_);
        runtimeTimer_ = 0;
    }
    if (loop) {
        std::erase_if(loop->timers_, [this](const auto& entry) { return entry.timer.get() == this; });
        loop->structureChangedLocked();
    }
}

bool RunLoopTimer::isValid() const { return valid_; }

// Once the timer belongs to a loop, performPending moves fireDate_ under that loop's lock, so
// reading it needs the same lock; the timer's own lock covers loop_.
Concurrency::Instant RunLoopTimer::fireDate() const {
    std::lock_guard own(mutex_);
    auto loop = loop_.lock();
    if (!loop) {
        return fireDate_;
    }
    std::lock_guard lock(loop->mutex_);
    return fireDate_;
}

// MARK: - Loops

RunLoop::RunLoop(bool isMain) : isMain_(isMain) {}

// Timers can outlive the loop through other owners, so their runtime timers are cancelled here. An
// activity still held is given back, or the runtime would count it for good.
RunLoop::~RunLoop() {
    std::lock_guard lock(mutex_);
    for (auto& entry : timers_) {
        if (entry.timer->runtimeTimer_ != 0) {
            Runtime::cancelTimer(entry.timer->runtimeTimer_);
            entry.timer->runtimeTimer_ = 0;
        }
    }
    if (holdsActivity_) {
        holdsActivity_ = false;
        Runtime::endActivity();
    }
}

std::shared_ptr<RunLoop> RunLoop::main() {
    // Allocated and never freed, so the main loop is still there for code that runs during static
    // destruction.
    static auto* loop = new std::shared_ptr<RunLoop>(new RunLoop(true));
    return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
    if (Runtime::isMainThread()) {
        return main();
    }
    if (!threadLoop) {
        threadLoop = std::shared_ptr<RunLoop>(new RunLoop(false));
    }
    return threadLoop;
}

// The match is one-way. An item in commonModes runs in defaultMode and eventTrackingMode, but an
// item in defaultMode does not match a run in commonModes.
bool RunLoop::modeMatches(const Mode& itemMode, const Mode& runMode) {
    if (itemMode == runMode) {
        return true;
    }
    return itemMode == commonModes && (runMode == defaultMode || runMode == eventTrackingMode);
}

bool RunLoop::hasPendingLocked(const Mode& mode) const {
    for (auto& block : blocks_) {
        if (modeMatches(block.mode, mode)) {
            return true;
        }
    }
    for (auto& entry : timers_) {
        if (entry.timer->due_ && modeMatches(entry.mode, mode)) {
            return true;
        }
    }
    for (auto& entry : sources_) {
        // Read atomically because signal() sets the flag under the source's lock, not this loop's.
        if (entry.source->signalled_.load() && modeMatches(entry.mode, mode)) {
            return true;
        }
    }
    return false;
}

// Asks about defaultMode because that is the mode mainPass performs.
bool RunLoop::hasAnyPendingLocked() const { return hasPendingLocked(defaultMode); }

// Counts what is registered, not what is ready: a timer not yet due or an unsignalled source keeps
// a run waiting.
bool RunLoop::isEmptyLocked(const Mode& mode) const {
    auto matches = [&](const auto& entry) { return modeMatches(entry.mode, mode); };
    return std::none_of(sources_.begin(), sources_.end(), matches) &&
           std::none_of(timers_.begin(), timers_.end(), matches) &&
           std::none_of(blocks_.begin(), blocks_.end(), matches);
}

void RunLoop::updateLocked() {
    if (refreshLocked()) {
        wake_.notify_all();
    }
}

// Brings the runtime's view in line with the loop's state. Returns true only when a thread sleeps
// in runInMode and has something to look at; the caller must then notify wake_.
bool RunLoop::refreshLocked() {
    if (isMain_) {
        // The main actor runs the main loop's work; its job counts as activity until it has run.
        if (hasAnyPendingLocked() && !mainPassScheduled_) {
            // Limits the main actor to one queued pass: three blocks added before it runs share a
            // single mainPass.
            mainPassScheduled_ = true;
            auto self = shared_from_this();
            Concurrency::MainActor::shared().enqueue([self] { self->mainPass(); });
        }
        return false;
    }
    bool running = !runningModes_.empty() && !performing_;
    bool pending = running && (stopRequested_ || wakeRequested_ || hasPendingLocked(runningModes_.back()));
    // Acts only on a change, so beginActivity and endActivity stay paired however often this is
    // called.
    if (pending != holdsActivity_) {
        holdsActivity_ = pending;
        if (pending) {
            Runtime::beginActivity();
        } else {
            Runtime::endActivity();
        }
    }
    // Only a thread asleep in its wait needs the notification; a running pass looks again before it sleeps.
    return pending && waiting_;
}

void RunLoop::structureChangedLocked() {
    // A running loop looks again, so a mode left empty ends its run.
    if (!isMain_ && !runningModes_.empty()) {
        wakeRequested_ = true;
    }
    updateLocked();
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode) {
    std::lock_guard own(source->mutex_);
    std::lock_guard lock(mutex_);
    if (!source->valid_) {
        return;
    }
    for (auto& entry : sources_) {
        // A source may be added once per mode; adding it again under the same mode does nothing.
        if (entry.source == source && entry.mode == mode) {
            return;
        }
    }
    sources_.push_back({source, mode});
    source->loops_.push_back(weak_from_this());
    // A source signalled before it was added still has its flag set, so a loop already running
    // picks it up here.
    updateLocked();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode) {
    std::lock_guard lock(mutex_);
    std::erase_if(sources_, [&](const auto& entry) { return entry.source == source && entry.mode == mode; });
    structureChangedLocked();
}

bool RunLoop::containsSource(const std::shared_ptr<RunLoopSource>& source, const Mode& mode) const {
    std::lock_guard lock(mutex_);
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const auto& entry) { return entry.source == source && modeMatches(entry.mode, mode); });
}

// Needs mutex_ held, which guards runtimeTimer_ and fireDate_. The callback holds both objects
// weakly, so a scheduled firing keeps neither alive.
void RunLoop::scheduleTimerLocked(const std::shared_ptr<RunLoopTimer>& timer) {
    std::weak_ptr<RunLoop> weakLoop = weak_from_this();
    std::weak_ptr<RunLoopTimer> weakTimer = timer;
    timer->runtimeTimer_ = Runtime::scheduleTimer(timer->fireDate_, [weakLoop, weakTimer] {
        auto loop = weakLoop.lock();
        auto strongTimer = weakTimer.lock();
        if (loop && strongTimer) {
            loop->timerFired(strongTimer);
        }
    });
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer, const Mode& mode) {
    std::lock_guard own(timer->mutex_);
    std::lock_guard lock(mutex_);
    if (!timer->valid_) {
        return;
    }
    timers_.push_back({timer, mode});
    // Only the first add schedules the timer with the runtime; under further modes the one firing
    // serves all its entries.
    if (timer->loop_.expired()) {
        timer->loop_ = weak_from_this();
        scheduleTimerLocked(timer);
    }
    updateLocked();
}

void RunLoop::removeTimer(const std::shared_ptr<RunLoopTimer>& timer, const Mode& mode) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&](const auto& entry) { return entry.timer == timer && entry.mode == mode; });
    structureChangedLocked();
}

// Only marks the timer due. Its callback runs later in performPending, on the loop's own thread or
// the main actor.
void RunLoop::timerFired(const std::shared_ptr<RunLoopTimer>& timer) {
    std::lock_guard lock(mutex_);
    timer->runtimeTimer_ = 0;
    if (!timer->valid_) {
        return;
    }
    timer->due_ = true;
    updateLocked();
}

void RunLoop::performBlock(const Mode& mode, Concurrency::UniqueFunction<void()> block) {
    bool sleeping;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back({mode, std::move(block)});
        sleeping = refreshLocked();
    }
    if (sleeping) {
        wake_.notify_all();
    }
}

// Performs one pass: blocks, then timers, then sources. The items are collected first, so a block
// that queues another block leaves it for the next pass. The result tells only whether a signalled
// source was collected, which runInMode uses for returnAfterSourceHandled.
bool RunLoop::performPending(const Mode& mode) {
    std::vector<Concurrency::UniqueFunction<void()>> blocks;
    std::vector<std::shared_ptr<RunLoopTimer>> timers;
    std::vector<std::shared_ptr<RunLoopSource>> sources;
    {
        std::lock_guard lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            if (modeMatches(it->mode, mode)) {
                blocks.push_back(std::move(it->block));
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& entry : timers_) {
            if (entry.timer->due_ && modeMatches(entry.mode, mode)) {
                // Cleared at the first matching entry, so a timer added under both defaultMode and
                // commonModes fires once in the pass.
                entry.timer->due_ = false;
                timers.push_back(entry.timer);
            }
        }
        for (auto& entry : sources_) {
            // The mode is tested first, so a signal for a source of another mode is not used up.
            // The exchange also keeps a source with two matching entries from being collected
            // twice.
            if (modeMatches(entry.mode, mode) && entry.source->signalled_.exchange(false)) {
                sources.push_back(entry.source);
            }
        }
        // Lower orders run first and equal ones keep the order they were added in: 2, 0, 2 becomes
        // 0, 2, 2.
        std::stable_sort(sources.begin(), sources.end(),
                         [](const auto& a, const auto& b) { return a->order_ < b->order_; });
        updateLocked();
    }
    for (auto& block : blocks) {
        block();
    }
    for (auto& timer : timers) {
        // An earlier block or timer of this pass may have invalidated this one after it was
        // collected.
        if (!timer->isValid()) {
            continue;
        }
        timer->callback_(*timer);
        // Taken only after the callback, which may itself call into the loop or invalidate the
        // timer; both lock this non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (!timer->valid_) {
            continue;
        }
        if (timer->interval_ > Concurrency::Duration::zero()) {
            // Missed firings are skipped, not caught up.
            auto now = Runtime::now();
            auto next = timer->fireDate_ + timer->interval_;
            // With a fire date of 10, an interval of 2 and now at 14, next starts as 12; missed is
            // 2, so next becomes 10 + 2 * 3 = 16, still on the original grid.
            if (next <= now) {
                auto missed = (now - timer->fireDate_) / timer->interval_;
                next = timer->fireDate_ + timer->interval_ * (missed + 1);
            }
            timer->fireDate_ = next;
            scheduleTimerLocked(timer);
        } else {
            timer->valid_ = false;
            std::erase_if(timers_, [&](const auto& entry) { return entry.timer == timer; });
            structureChangedLocked();
        }
    }
    for (auto& source : sources) {
        if (source->valid_) {
            source->perform_();
        }
    }
    return !sources.empty();
}

void RunLoop::mainPass() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the work runs, so that work arriving during the pass can queue another
        // one.
        mainPassScheduled_ = false;
    }
    performPending(defaultMode);
}

void RunLoop::run() {
    while (true) {
        // Without a time limit or a return after a source, this ends only on stop() or once the
        // mode has nothing registered.
        auto result = runInMode(defaultMode, Concurrency::Duration::max(), false);
        if (result == RunResult::stopped || result == RunResult::finished) {
            return;
        }
    }
}

RunLoop::RunResult RunLoop::runInMode(const Mode& mode, Concurrency::Duration timeout, bool returnAfterSourceHandled) {
    if (isMain_) {
        // The main actor serves the main loop; running it means driving the main actor.
        bool stopped = false;
        // The condition takes the stop request as it reads it, so one stop() ends one run.
        Concurrency::MainActor::shared().runUntil([&] {
            std::lock_guard lock(mutex_);
            stopped = stopRequested_;
            stopRequested_ = false;
            return stopped;
        });
        return RunResult::stopped;
    }
    struct Deadline {
        bool passed = false;
    };
    // Shared with the timer's callback, so the flag does not depend on this call's stack frame.
    auto deadline = std::make_shared<Deadline>();
    std::uint64_t deadlineTimer = 0;
    std::unique_lock lock(mutex_);
    // A stop() made while no run was active is kept and ends the next run before it performs
    // anything.
    if (stopRequested_) {
        stopRequested_ = false;
        return RunResult::stopped;
    }
    runningModes_.push_back(mode);
    // A zero or negative timeout performs what is ready, pass after pass, and then returns
    // timedOut instead of sleeping.
    bool once = timeout <= Concurrency::Duration::zero();
    if (!once && timeout != Concurrency::Duration::max()) {
        std::weak_ptr<RunLoop> weakLoop = weak_from_this();
        deadlineTimer = Runtime::scheduleTimer(Runtime::now() + timeout, [weakLoop, deadline] {
            if (auto loop = weakLoop.lock()) {
                std::lock_guard inner(loop->mutex_);
                deadline->passed = true;
                loop->wakeRequested_ = true;
                loop->updateLocked();
            }
        });
    }
    updateLocked();
    RunResult result;
    while (true) {
        if (stopRequested_) {
            stopRequested_ = false;
            result = RunResult::stopped;
            break;
        }
        // Looked at before the empty and deadline checks, so ready work is performed even when the
        // time is up.
        if (hasPendingLocked(mode)) {
            // The pass's own activity starts before performPending gives up the loop's, which
            // leaves no gap for virtual time to move in.
            Runtime::beginActivity();
            Concurrency::BlockingScope::enterCountedWork();
            // During the pass only the pass itself counts as activity (and not while it blocks): work handed to
            // the loop meanwhile waits for the thread anyway, and counting it would stop virtual time while a
            // source waits on the runtime's clock.
            performing_ = true;
            lock.unlock();
            bool handled = performPending(mode);
            lock.lock();
            // Reset before updateLocked, so work that arrived during the pass is counted again
            // before the pass's activity ends below.
            performing_ = false;
            updateLocked();
            Concurrency::BlockingScope::leaveCountedWork();
            Runtime::endActivity();
            if (handled && returnAfterSourceHandled) {
                result = RunResult::handledSource;
                break;
            }
            continue;
        }
        if (isEmptyLocked(mode)) {
            result = RunResult::finished;
            break;
        }
        if (once || deadline->passed) {
            result = RunResult::timedOut;
            break;
        }
        // Uses up the wake-up, gives back the activity held for it and looks once more before
        // sleeping.
        if (wakeRequested_) {
            wakeRequested_ = false;
            updateLocked();
            continue;
        }
        waiting_ = true;
        // The wait releases mutex_ as it falls asleep, so a change made under the lock cannot slip
        // in between the checks and the sleep. A spurious wake-up just goes round the loop.
        wake_.wait(lock);
        waiting_ = false;
    }
    // The mode is popped before the update, so with no outer run left the loop stops holding an
    // activity.
    runningModes_.pop_back();
    wakeRequested_ = false;
    updateLocked();
    lock.unlock();
    if (deadlineTimer != 0) {
        Runtime::cancelTimer(deadlineTimer);
    }
    return result;
}

// The request stays set until a run takes it. For the main loop, waking the main actor makes
// runUntil test its condition again.
void RunLoop::stop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (isMain_) {
        Concurrency::MainActor::shared().wakeUp();
        return;
    }
    updateLocked();
    wake_.notify_all();
}

void RunLoop::wakeUp() {
    std::lock_guard lock(mutex_);
    if (isMain_) {
        Concurrency::MainActor::shared().wakeUp();
        return;
    }
    // Outside a run nothing is recorded, so unlike stop() an early wakeUp() has no effect on the
    // next run.
    if (!runningModes_.empty()) {
        wakeRequested_ = true;
        updateLocked();
    }
    wake_.notify_all();
}

bool RunLoop::isWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace Foundation
