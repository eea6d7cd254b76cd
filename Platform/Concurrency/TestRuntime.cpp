#include "Platform/Concurrency/TestRuntime.hpp"

#include <algorithm>
#include <cstdio>

namespace Concurrency {

Instant TestRuntime::virtualStart() { return Instant{std::chrono::hours(1)}; }

WallClock::TimePoint TestRuntime::virtualWallStart() {
    // 2026-01-01 00:00:00 UTC.
    return WallClock::TimePoint(std::chrono::seconds(1767225600));
}

void TestRuntime::begin(const Options& options) {
    Runtime::setMainThread(std::this_thread::get_id());
    if (options.virtualTime) {
        Runtime::useVirtualTime(virtualStart(), virtualWallStart());
    } else {
        Runtime::useRealTime();
    }
}

void TestRuntime::end(const Options& options) {
    // Cancel what the test left running and let it unwind, so no frame outlives the run.
    auto roots = detail::liveRoots();
    if (roots.empty()) {
        return;
    }
    for (auto& root : roots) {
        root->cancel();
    }
    roots.clear();
    // Nothing can wake a quiet system, so a short stall limit is enough here.
    auto limit = std::min(options.stallLimit, std::chrono::milliseconds(200));
    bool drained = MainActor::shared().runUntil([] { return detail::liveRoots().empty(); }, limit);
    if (!drained) {
        std::fprintf(stderr, "TestRuntime: %zu task(s) still suspended after cancellation\n",
                     detail::liveRoots().size());
    }
}

} // namespace Concurrency
