#include "Platform/Concurrency/Runtime.hpp"

#include "Platform/Concurrency/EndActivityInPassing.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/NestedWorkScope.hpp"
#include "Platform/Concurrency/NextTimerDeadline.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Concurrency {
namespace {

const std::thread::id initialThread = std::this_thread::get_id();

struct TimerKey {
    Instant deadline;
    Runtime::TimerID id;
    friend bool operator<(const TimerKey& a, const TimerKey& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.id < b.id;
    }
};

class Core {
public:
    static Core& shared() {
        // Never destroyed: threads of the runtime may still touch it while the process exits.
        static Core* core = new Core();
        return *core;
    }

    Runtime::TimerID schedule(Instant deadline, Job fire, bool ambient) {
        std::lock_guard lock(mutex_);
        ensureThread();
        auto id = ++nextTimer_;
        auto placed = timers_.emplace(TimerKey{deadline, id}, Timer{std::move(fire), currentRun_, ambient}).first;
        deadlines_.emplace(id, deadline);
        // The timer thread only acts on the first deadline, and on the virtual clock only once nothing runs
        // (the end of the last activity wakes it): waking it for anything else only costs a thread switch.
        if (placed == timers_.begin() &&
            !(virtual_.load(std::memory_order_acquire) && activity_.load(std::memory_order_acquire) != 0)) {
            condition_.notify_all();
        }
        return id;
    }

    bool cancel(Runtime::TimerID id) {
        Job dropped;
        {
            std::lock_guard lock(mutex_);
            auto it = deadlines_.find(id);
            if (it == deadlines_.end()) {
                return false;
            }
            auto timer = timers_.find(TimerKey{it->second, id});
            dropped = std::move(timer->second.fire);
            timers_.erase(timer);
            deadlines_.erase(it);
            // No wake-up: a timer gone never gives the timer thread anything to do sooner.
        }
        return true; // `dropped` is destroyed outside the lock: it may own frames with their own destructors.
    }

    void begin() noexcept { activity_.fetch_add(1, std::memory_order_acq_rel); }

    void end() noexcept {
        if (activity_.fetch_sub(1, std::memory_order_acq_rel) == 1 && virtual_.load(std::memory_order_acquire)) {
            // The lock only orders this with the timer thread's look at the activity before it waits. Woken with
            // the lock still held, that thread would run only to wait for the lock: two more switches each time.
            { std::lock_guard lock(mutex_); }
            announceQuiet();
        }
    }

    // As `end`, but the last unit of activity on the virtual clock fires what is due here: the timer thread
    // would only wake to do the same, and the work the timers start may then go on on this thread. The last unit
    // ends under the lock, so the timer thread, which looks at the activity under it, never fires first.
    void endFiringDue() noexcept {
        auto current = activity_.load(std::memory_order_acquire);
        while (current > 1) {
            if (activity_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
                return;
            }
        }
        if (!virtual_.load(std::memory_order_acquire)) {
            end();
            return;
        }
        {
            std::unique_lock lock(mutex_);
            if (activity_.fetch_sub(1, std::memory_order_acq_rel) != 1) {
                return; // work began meanwhile, and its end looks again
            }
            while (virtual_.load(std::memory_order_acquire) && activity_.load(std::memory_order_acquire) == 0 &&
                   !timers_.empty() && !beyondHorizon(timers_.begin()->first.deadline)) {
                fireFirstVirtualDeadline(lock);
            }
            // The work the timers started wakes whoever waits when it ends.
            if (activity_.load(std::memory_order_acquire) != 0) {
                return;
            }
        }
        announceQuiet();
    }

    Instant now() {
        if (virtual_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            return virtualNow_;
        }
        return realNow();
    }

    WallClock::TimePoint wallNow() {
        if (virtual_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            return wallStart_ + std::chrono::duration_cast<WallClock::TimePoint::duration>(virtualNow_ - virtualStart_);
        }
        return std::chrono::system_clock::now();
    }

    bool usesVirtual() const { return virtual_.load(std::memory_order_acquire); }

    void useVirtual(Instant start, WallClock::TimePoint wallStart, std::optional<Instant> horizon) {
        std::lock_guard lock(mutex_);
        virtualStart_ = start;
        virtualNow_ = start;
        wallStart_ = wallStart;
        horizon_ = horizon;
        virtual_.store(true, std::memory_order_release);
        condition_.notify_all();
    }

    void useReal() {
        std::lock_guard lock(mutex_);
        horizon_.reset();
        virtual_.store(false, std::memory_order_release);
        condition_.notify_all();
    }

    void advance(Duration by) {
        std::unique_lock lock(mutex_);
        Instant target = virtualNow_ + by;
        while (true) {
            if (timers_.empty() || timers_.begin()->first.deadline > target) {
                break;
            }
            if (timers_.begin()->first.deadline > virtualNow_) {
                virtualNow_ = timers_.begin()->first.deadline;
            }
            fireDue(lock, virtualNow_);
        }
        if (target > virtualNow_) {
            virtualNow_ = target;
        }
    }

    std::size_t timerCount() {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }
    std::optional<Instant> firstWorkDeadline() {
        std::lock_guard lock(mutex_);
        for (const auto& [key, timer] : timers_) {
            if (!timer.ambient) {
                return key.deadline;
            }
        }
        return std::nullopt;
    }
    long activity() const { return activity_.load(std::memory_order_acquire); }
    bool quiescent() {
        std::lock_guard lock(mutex_);
        return activity_.load(std::memory_order_acquire) == 0 &&
               (timers_.empty() || beyondHorizon(timers_.begin()->first.deadline));
    }

    Runtime::RunID startRun() {
        std::lock_guard lock(mutex_);
        return currentRun_ = ++lastRun_;
    }

    void endRun() {
        std::lock_guard lock(mutex_);
        currentRun_ = 0;
    }

    void setHorizon(std::optional<Instant> horizon) {
        std::lock_guard lock(mutex_);
        horizon_ = horizon;
        condition_.notify_all();
    }

    bool hasTimersBeforeHorizon(Runtime::RunID run) {
        std::lock_guard lock(mutex_);
        for (const auto& [key, timer] : timers_) {
            if (beyondHorizon(key.deadline)) {
                return false;
            }
            if (timer.run == run) {
                return true;
            }
        }
        return false;
    }

    std::size_t dropRun(Runtime::RunID run) {
        std::vector<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->second.run == run) {
                    deadlines_.erase(it->first.id);
                    dropped.push_back(std::move(it->second.fire));
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
            condition_.notify_all();
        }
        return dropped.size(); // destroyed outside the lock, like a cancelled timer
    }

    void abandon(std::string description) {
        std::lock_guard lock(mutex_);
        abandoned_.push_back(std::move(description));
    }

    std::vector<std::string> takeAbandoned() {
        std::lock_guard lock(mutex_);
        return std::exchange(abandoned_, {});
    }

    std::atomic<std::thread::id> mainThread{initialThread};

private:
    Core() = default;

    static Instant realNow() {
        return Instant{std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch())};
    }

    void ensureThread() {
        if (!threadStarted_) {
            threadStarted_ = true;
            std::thread([this] { timerLoop(); }).detach();
        }
    }

    // Fires every timer due at `now`, in deadline order. Called and returns with the lock held; the runtime
    // counts as busy while the timers fire, so virtual time cannot move again before their work is queued.
    void fireDue(std::unique_lock<std::mutex>& lock, Instant now) {
        std::vector<Job> due;
        while (!timers_.empty() && timers_.begin()->first.deadline <= now) {
            auto node = timers_.extract(timers_.begin());
            deadlines_.erase(node.key().id);
            due.push_back(std::move(node.mapped().fire));
        }
        if (due.empty()) {
            return;
        }
        activity_.fetch_add(1, std::memory_order_acq_rel);
        lock.unlock();
        for (auto& job : due) {
            job();
        }
        due.clear();
        if (activity_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            MainActor::shared().wakeUp(); // not under the lock: the main loop takes its own lock, then this one
        }
        lock.lock();
    }

    // Nothing runs: the timer thread looks for what is due, and a main loop waiting for the system to go quiet (a
    // test run winding down) looks again. Called without the lock.
    void announceQuiet() noexcept {
        condition_.notify_all();
        MainActor::shared().wakeUp();
    }

    // The virtual clock jumps to the first timer's deadline (never back) and what is due then fires.
    void fireFirstVirtualDeadline(std::unique_lock<std::mutex>& lock) {
        virtualNow_ = std::max(virtualNow_, timers_.begin()->first.deadline);
        fireDue(lock, virtualNow_);
    }

    void timerLoop() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (!timers_.empty() && beyondHorizon(timers_.begin()->first.deadline)) {
                condition_.wait(lock);
                continue;
            }
            if (virtual_.load(std::memory_order_acquire)) {
                if (timers_.empty() || activity_.load(std::memory_order_acquire) != 0) {
                    condition_.wait(lock);
                    continue;
                }
                fireFirstVirtualDeadline(lock);
            } else {
                if (timers_.empty()) {
                    condition_.wait(lock);
                    continue;
                }
                auto deadline = timers_.begin()->first.deadline;
                auto now = realNow();
                if (deadline > now) {
                    // Bounded so a distant deadline cannot overflow the wait.
                    auto wait = std::min<Duration>(deadline - now, std::chrono::hours(24));
                    condition_.wait_for(lock, wait);
                    continue;
                }
                fireDue(lock, now);
            }
        }
    }

    struct Timer {
        Job fire;
        Runtime::RunID run;
        bool ambient = false;
    };

    bool beyondHorizon(Instant deadline) const { return horizon_ && deadline > *horizon_; }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::map<TimerKey, Timer> timers_;
    std::unordered_map<Runtime::TimerID, Instant> deadlines_;
    Runtime::TimerID nextTimer_ = 0;
    bool threadStarted_ = false;
    Runtime::RunID lastRun_ = 0;
    Runtime::RunID currentRun_ = 0;
    std::optional<Instant> horizon_;
    std::vector<std::string> abandoned_;
    std::atomic<long> activity_{0};
    std::atomic<bool> virtual_{false};
    Instant virtualStart_{};
    Instant virtualNow_{};
    WallClock::TimePoint wallStart_{};
};

} // namespace

Runtime::TimerID Runtime::scheduleTimer(Instant deadline, Job fire) {
    return Core::shared().schedule(deadline, std::move(fire), false);
}
Runtime::TimerID Runtime::scheduleAmbientTimer(Instant deadline, Job fire) {
    return Core::shared().schedule(deadline, std::move(fire), true);
}
bool Runtime::cancelTimer(TimerID id) { return Core::shared().cancel(id); }
void Runtime::beginActivity() noexcept { Core::shared().begin(); }
void Runtime::endActivity() noexcept { Core::shared().end(); }
void detail::endActivityFiringDue() noexcept { Core::shared().endFiringDue(); }
Instant Runtime::now() { return Core::shared().now(); }
WallClock::TimePoint Runtime::wallNow() { return Core::shared().wallNow(); }
bool Runtime::usesVirtualTime() { return Core::shared().usesVirtual(); }
void Runtime::useVirtualTime(Instant start, WallClock::TimePoint wallStart, std::optional<Instant> horizon) {
    Core::shared().useVirtual(start, wallStart, horizon);
}
void Runtime::useRealTime() { Core::shared().useReal(); }
void Runtime::advanceVirtualTime(Duration by) { Core::shared().advance(by); }
void Runtime::setMainThread(std::thread::id id) { Core::shared().mainThread.store(id); }
std::thread::id Runtime::mainThread() { return Core::shared().mainThread.load(); }
bool Runtime::isMainThread() { return Core::shared().mainThread.load() == std::this_thread::get_id(); }
std::size_t Runtime::pendingTimerCount() { return Core::shared().timerCount(); }
std::optional<Instant> nextTimerDeadline() { return Core::shared().firstWorkDeadline(); }
long Runtime::activityCount() { return Core::shared().activity(); }
bool Runtime::isQuiescent() { return Core::shared().quiescent(); }
Runtime::RunID Runtime::markRunStart() { return Core::shared().startRun(); }
void Runtime::markRunEnd() { Core::shared().endRun(); }
void Runtime::setTimerHorizon(std::optional<Instant> horizon) { Core::shared().setHorizon(horizon); }
bool Runtime::hasTimersBeforeHorizon(RunID run) { return Core::shared().hasTimersBeforeHorizon(run); }
std::size_t Runtime::dropPendingTimers(RunID run) { return Core::shared().dropRun(run); }

void Runtime::reportAbandonedWork(std::string description) {
    std::fprintf(stderr, "Concurrency: %s\n", description.c_str());
    Core::shared().abandon(std::move(description));
}

std::vector<std::string> Runtime::takeAbandonedWork() { return Core::shared().takeAbandoned(); }

namespace {
thread_local int countedWorkDepth = 0;
}

void BlockingScope::enterCountedWork() noexcept { ++countedWorkDepth; }
void BlockingScope::leaveCountedWork() noexcept { --countedWorkDepth; }

int BlockingScope::releaseThreadActivity() noexcept {
    for (int i = 0; i < countedWorkDepth; ++i) {
        Runtime::endActivity();
    }
    return countedWorkDepth;
}

NestedWorkScope::NestedWorkScope() : suspended_(std::exchange(countedWorkDepth, 0)) {
    for (int i = 0; i < suspended_; ++i) {
        Runtime::endActivity();
    }
}

NestedWorkScope::~NestedWorkScope() {
    countedWorkDepth = suspended_;
    for (int i = 0; i < suspended_; ++i) {
        Runtime::beginActivity();
    }
}

// Nested work (a serial queue's job inside its pool job) holds one unit per level: release them all.
BlockingScope::BlockingScope() : released_(countedWorkDepth) {
    for (int i = 0; i < released_; ++i) {
        Runtime::endActivity();
    }
}

BlockingScope::~BlockingScope() {
    for (int i = 0; i < released_; ++i) {
        Runtime::beginActivity();
    }
}

Instant ContinuousClock::now() { return Runtime::now(); }
WallClock::TimePoint WallClock::now() { return Runtime::wallNow(); }
double WallClock::nowUnixSeconds() {
    return std::chrono::duration<double>(Runtime::wallNow().time_since_epoch()).count();
}

} // namespace Concurrency
