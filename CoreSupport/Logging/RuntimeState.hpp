#pragma once

#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "CoreSupport/Logging/BudgetedLogFileManager.hpp"
#include "CoreSupport/Logging/FileLogger.hpp"

#include <memory>
#include <optional>

namespace CoreSupport::Logger {

// What the bootstrap set up, once per process.
struct RuntimeState {
    // Set once the bootstrap has run, whatever its outcome; never cleared.
    bool isBootstrapped = false;
    std::optional<BootstrapConfiguration> configurationOverride;
    std::shared_ptr<FileLogger> fileLogger;
    std::shared_ptr<BudgetedLogFileManager> fileManager;
};

// A copy of the state, read under the bootstrap lock (so never halfway through a bootstrap).
RuntimeState runtimeState();

} // namespace CoreSupport::Logger
