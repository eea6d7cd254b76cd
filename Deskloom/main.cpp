#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/UserDefaultsDataSyncer.hpp"

int main() {
    CoreSupport::Logger::info("Deskloom: starting on the simulated Mac; the application shell is not built yet.");
    // Values saved with a short delay are written before the process ends.
    CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
    CoreSupport::Logger::flush();
    return 0;
}
