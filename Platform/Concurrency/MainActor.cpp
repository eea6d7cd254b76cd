#include "Platform/Concurrency/MainActor.hpp"

#include "Platform/Concurrency/EndActivityInPassing.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <semaphore.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

namespace Concurrency {

struct MainActor::State {
    std::mutex mutex;
    std::deque<ScheduledJob> jobs;
    std::function<void()> driver;
    // Set under the lock by the loop before it waits; whoever finds it set posts `wake`. Not a condition
    // variable: its waiter takes the lock back as contended, so every wake cost a second, empty system call.
    // A plain semaphore, which sleeps at once where the library's spins and yields first.
    bool waiting = false;
    sem_t wake;

    State() { sem_init(&wake, 0, 0); }

    // Under the lock: whether the loop waits and must be woken (it is then no longer counted as waiting).
    bool takeWaiter() { return std::exchange(waiting, false); }
    // False when `duration` passed first.
    bool awaitWake(std::chrono::milliseconds duration) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        auto nanoseconds = deadline.tv_nsec + std::chrono::nanoseconds(duration).count();
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        while (sem_clockwait(&wake, CLOCK_MONOTONIC, &deadline) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }
};

namespace {
// Set while `runUntil` drives the loop: between its jobs the main thread holds nothing, so the end of the last
// activity may fire the timers then due here.
thread_local bool drivingLoop = false;
} // namespace

MainActor& MainActor::shared() {
    static MainActor* actor = new MainActor(); // never destroyed
    return *actor;
}

MainActor::State& MainActor::state() {
    static State* s = new State();
    return *s;
}

void MainActor::schedule(ScheduledJob job) {
    auto& s = state();
    std::function<void()> driver;
    bool waiter;
    {
        std::lock_guard lock(s.mutex);
        s.jobs.push_back(std::move(job));
        driver = s.driver;
        waiter = s.takeWaiter();
    }
    // After the lock is let go: the loop looks at the jobs under it, so it cannot miss this one, and it does
    // not wake only to wait for the lock.
    if (waiter) {
        sem_post(&s.wake);
    }
    if (driver) {
        driver();
    }
}

bool MainActor::isIsolated() {
    if (!Runtime::isMainThread()) {
        return false;
    }
    auto* current = Executor::current();
    return current == nullptr || current == &shared();
}

void MainActor::assertIsolated() {
#ifndef NDEBUG
    if (!isIsolated()) {
        std::fputs("MainActor::assertIsolated: not on the main actor\n", stderr);
        std::abort();
    }
#endif
}

void MainActor::setDriver(std::function<void()> wake) {
    auto& s = state();
    bool pending;
    {
        std::lock_guard lock(s.mutex);
        s.driver = std::move(wake);
        pending = !s.jobs.empty();
    }
    if (pending && s.driver) {
        s.driver();
    }
}

void MainActor::wakeUp() {
    auto& s = state();
    bool waiter;
    {
        std::lock_guard lock(s.mutex);
        waiter = s.takeWaiter();
    }
    if (waiter) {
        sem_post(&s.wake);
    }
}

std::size_t MainActor::drain() {
    assert(Runtime::isMainThread());
    auto& s = state();
    std::size_t count = 0;
    while (true) {
        ScheduledJob job;
        {
            std::lock_guard lock(s.mutex);
            if (s.jobs.empty()) {
                return count;
            }
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        }
        // Not for a drain inside a job, which may hold what the timers' work needs.
        if (drivingLoop && Executor::current() == nullptr) {
            detail::fireDueAfterNextJob();
        }
        runJob(job);
        ++count;
    }
}

bool MainActor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds idleLimit,
                         std::chrono::milliseconds limit) {
    auto& s = state();
    struct Driving {
        bool previous = std::exchange(drivingLoop, true);
        ~Driving() { drivingLoop = previous; }
    } driving;
    auto idleSince = std::chrono::steady_clock::now();
    auto giveUpAt = limit == std::chrono::milliseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                              : idleSince + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            return false;
        }
        if (drain() > 0) {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (done()) {
            break;
        }
        // Judged outside the jobs' lock, which a thread queueing a job would wait for. A queued job counts as
        // activity from before it is queued, so a quiet runtime has none waiting here either.
        if (!Runtime::isQuiescent()) {
            idleSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - idleSince >= idleLimit) {
            return false;
        }
        {
            std::lock_guard lock(s.mutex);
            if (!s.jobs.empty() || done()) {
                continue;
            }
            s.waiting = true;
        }
        // Woken by new jobs; the bounded wait only serves the stall check above. A wake that comes after the
        // wait gave up only makes the next one return at once.
        if (!s.awaitWake(std::chrono::milliseconds(50))) {
            std::lock_guard lock(s.mutex);
            s.waiting = false;
        }
    }
    return true;
}

} // namespace Concurrency
