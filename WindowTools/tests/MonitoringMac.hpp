#pragma once

#include "SimulatedMac.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

namespace WindowToolsTesting {

// A simulated Mac whose process-wide monitors are made afresh for it: each registers with the machine installed
// when it is first used, so none outlives its test's machine.
class MonitoringMac : public SimulatedMac {
protected:
    explicit MonitoringMac(std::shared_ptr<Simulator::Machine> mac = world(twoDisplayWorld)) : SimulatedMac(std::move(mac)) {
        resetShared();
    }
    ~MonitoringMac() override {
        resetShared();
        Concurrency::MainActor::shared().drain();
        // The monitors log as they go; the lines are written before the process can end under the logger.
        CoreSupport::Logger::flush();
    }

    static void resetShared() {
        EXPECT_TRUE(WindowTools::resetSharedMonitorsForTesting());
    }
};

} // namespace WindowToolsTesting
