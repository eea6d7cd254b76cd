#include "Platform/Concurrency/TestRuntime.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Concurrency {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// Runs the main actor's jobs until no work is in flight anywhere, for at most `limit`.
bool settleActivity(std::chrono::milliseconds limit) {
    return MainActor::shared().runUntil([] { return Runtime::activityCount() == 0; }, limit, limit);
}

std::string outstandingActivity(long count) {
    if (count < 0) {
        return "a count of work in flight below zero (" + std::to_string(count) +
               "): activity was ended more often than begun";
    }
    return std::to_string(count) + " unit(s) of work in flight that never ended (a queued or running job, or a "
                                   "thread or process the runtime waits on)";
}

} // namespace

Instant TestRuntime::virtualStart() { return Instant{std::chrono::hours(1)}; }

WallClock::TimePoint TestRuntime::virtualWallStart() {
    // 2026-01-01 00:00:00 UTC.
    return WallClock::TimePoint(std::chrono::seconds(1767225600));
}

Runtime::RunID TestRuntime::begin(const Options& options) {
    Runtime::setMainThread(std::this_thread::get_id());
    // Already reported, and not this run's doing.
    Runtime::takeAbandonedWork();
    // Work still in flight from before would hold this run's clock: give it the time to end, then refuse.
    if (!settleActivity(options.stallLimit)) {
        throw TestRuntimeLeftover("TestRuntime: cannot start: an earlier run left " +
                                  outstandingActivity(Runtime::activityCount()));
    }
    // The clock stands still until the run's task is queued: nothing may fire before the run has begun.
    if (options.virtualTime) {
        Runtime::useVirtualTime(virtualStart(), virtualWallStart(), virtualStart());
    } else {
        Runtime::useRealTime();
    }
    return Runtime::markRunStart();
}

void TestRuntime::Ending::record(const Options& options) {
    at_ = Runtime::now();
    wallAt_ = Runtime::wallNow();
    Runtime::setTimerHorizon(at_ + (options.virtualTime ? options.windDown : Duration::zero()));
    recorded_.store(true, std::memory_order_release);
}

std::string TestRuntime::end(const Options& options, Runtime::RunID run, const Ending& ending) {
    std::vector<std::string> left;
    if (!ending.recorded()) {
        // A stalled run has no timer left to wind down.
        Runtime::setTimerHorizon(Runtime::now());
    }

    // Cancel what the test left running and let it unwind while the run's timers that come due fire. Timers
    // may start tasks again, so this goes round a few times. A task whose executor is gone can never be
    // resumed: it is named, not touched.
    auto settled = [run] {
        return detail::liveRoots().empty() && Runtime::activityCount() == 0 && !Runtime::hasTimersBeforeHorizon(run);
    };
    std::size_t orphaned = 0;
    for (int round = 0; round < 3 && !settled(); ++round) {
        bool cancelled = false;
        for (auto& root : detail::liveRoots()) {
            if (!Executor::isAlive(root->executor.load())) {
                ++orphaned;
                detail::unregisterRoot(root.get());
            } else if (!root->isCancelled()) {
                root->cancel();
                cancelled = true;
            }
        }
        if (round > 0 && !cancelled) {
            break;
        }
        // Nothing can wake a quiet system, so a short stall limit is enough here.
        MainActor::shared().runUntil(settled, std::min(options.stallLimit, std::chrono::milliseconds(200)),
                                     options.stallLimit);
    }
    if (orphaned > 0) {
        left.push_back(std::to_string(orphaned) + " task(s) bound to an executor that is gone");
    }
    // A task that ignores its cancellation stays suspended; it is reported once and forgotten.
    auto stuck = detail::liveRoots();
    if (!stuck.empty()) {
        std::fprintf(stderr, "TestRuntime: %zu task(s) still suspended after cancellation\n", stuck.size());
    }
    for (auto& root : stuck) {
        detail::unregisterRoot(root.get());
    }
    stuck.clear();

    // With the clock held, what is still queued or running ends; the run's timers still pending are dropped.
    Runtime::setTimerHorizon(Instant{});
    if (!settleActivity(options.stallLimit)) {
        left.push_back(outstandingActivity(Runtime::activityCount()));
    }
    Runtime::dropPendingTimers(run);
    Runtime::markRunEnd();
    // Between runs the virtual clock stands where the task ended, as if the wind-down took no time: a timer set
    // between runs waits for the next run's clock.
    if (options.virtualTime) {
        auto at = ending.recorded() ? ending.at() : Runtime::now();
        Runtime::useVirtualTime(at, ending.recorded() ? ending.wallAt() : Runtime::wallNow(), at);
    } else {
        Runtime::setTimerHorizon(std::nullopt);
    }

    auto abandoned = Runtime::takeAbandonedWork();
    left.insert(left.end(), abandoned.begin(), abandoned.end());
    return joined(left);
}

} // namespace Concurrency
