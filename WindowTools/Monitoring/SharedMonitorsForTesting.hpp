#pragma once

#include "CoreSupport/WorkerThread.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace WindowTools {

// Waits, without sleeping, until the stopped workers' threads have ended (false after five seconds).
inline bool threadsEnded(const std::vector<std::shared_ptr<CoreSupport::WorkerThread>>& workers) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const auto& worker : workers) {
        while (!worker->thread()->isFinished()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::yield();
        }
    }
    return true;
}

// The process-wide monitors are made afresh on next use: each registers with the machine installed when it is
// first used, so none may outlive a test's (or a benchmark's) simulated Mac. Their teardown runs on the workers'
// threads, so those are ended too before the caller takes its Mac away (or the process exits). False when a worker's
// thread did not end.
[[nodiscard]] inline bool resetSharedMonitorsForTesting() {
    DisplayConnectionMonitor::resetSharedForTesting();
    ScreenSpaceStateObserver::resetSharedForTesting();
    MissionControlObserver::resetSharedForTesting();
    WindowManagementReadiness::resetSharedForTesting();
    WakeDisplayReconfigurationMonitor::resetSharedForTesting();
    return threadsEnded(WorkerThreadManager::shared()->resetForTesting());
}

} // namespace WindowTools
