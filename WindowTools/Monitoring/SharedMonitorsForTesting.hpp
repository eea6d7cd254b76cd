#pragma once

#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"

namespace WindowTools {

// The process-wide monitors are made afresh on next use: each registers with the machine installed when it is
// first used, so none may outlive a test's (or a benchmark's) simulated Mac.
inline void resetSharedMonitorsForTesting() {
    DisplayConnectionMonitor::resetSharedForTesting();
    ScreenSpaceStateObserver::resetSharedForTesting();
    MissionControlObserver::resetSharedForTesting();
    WindowManagementReadiness::resetSharedForTesting();
    WakeDisplayReconfigurationMonitor::resetSharedForTesting();
    WorkerThreadManager::shared()->resetForTesting();
}

} // namespace WindowTools
