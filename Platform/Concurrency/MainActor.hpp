#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/ExecutorHop.hpp"

#include <chrono>
#include <functional>

namespace Concurrency {

// The main actor: one thread. Its loop is pluggable: by default the thread that calls `runUntil` drives it
// (tests); the application installs a driver that posts a drain to its own event loop.
class MainActor final : public Executor {
public:
    static MainActor& shared();

    std::string_view name() const override { return "com.deskloom.main-actor"; }

    // True on the main thread while a main-actor job runs, or anywhere on the main thread outside any executor.
    static bool isIsolated();
    // Debug builds stop at code that needs the main actor but runs elsewhere.
    static void assertIsolated();

    // Installs the event-loop driver: `wake` is called (from any thread) whenever jobs arrive and must make
    // the main thread call `drain()` soon. An empty function restores the default loop.
    void setDriver(std::function<void()> wake);

    // Wakes a thread waiting in `runUntil` so it checks its condition again.
    void wakeUp();

    // Runs every job queued by now and those they queue in turn; the main thread only. Returns the count.
    std::size_t drain();
    // Drives the loop on the main thread until `done` holds. Returns false when `idleLimit` of real time
    // passed with nothing runnable, no timer and no activity anywhere (nothing could ever make `done` true), or
    // when `limit` of real time passed in all.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds idleLimit = std::chrono::seconds(10),
                  std::chrono::milliseconds limit = std::chrono::milliseconds::max());

    // `co_await MainActor::hop()` continues the current task on the main actor.
    static ExecutorHop hop() { return ExecutorHop{&shared()}; }

protected:
    void schedule(ScheduledJob job) override;

private:
    MainActor() = default;
    struct State;
    State& state();
};

} // namespace Concurrency
