#include "Platform/Concurrency/MainActor.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace Concurrency {

struct MainActor::State {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<ScheduledJob> jobs;
    std::function<void()> driver;
};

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
    {
        std::lock_guard lock(s.mutex);
        s.jobs.push_back(std::move(job));
        driver = s.driver;
    }
    // After the lock is let go: the loop looks at the jobs under it, so it cannot miss this one, and it does
    // not wake only to wait for the lock.
    s.available.notify_all();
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
    std::lock_guard lock(s.mutex);
    s.available.notify_all();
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
        runJob(job);
        ++count;
    }
}

bool MainActor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds idleLimit,
                         std::chrono::milliseconds limit) {
    auto& s = state();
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
        std::unique_lock lock(s.mutex);
        if (!s.jobs.empty()) {
            continue;
        }
        if (done()) {
            break;
        }
        if (!Runtime::isQuiescent()) {
            idleSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - idleSince >= idleLimit) {
            return false;
        }
        // Woken by new jobs; the bounded wait only serves the stall check above.
        s.available.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace Concurrency
