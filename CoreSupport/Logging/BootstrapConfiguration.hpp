#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace CoreSupport::Logger {

// How much the log folder may hold: files roll at `rollFileSizeBytes`, and all of them together are kept
// within `totalBudgetBytes`.
struct StoragePolicy {
    std::uint64_t totalBudgetBytes = 10 * 1024 * 1024;
    std::uint64_t rollFileSizeBytes = 1024 * 1024;

    static StoragePolicy defaultPolicy() { return {}; }
    friend bool operator==(const StoragePolicy&, const StoragePolicy&) = default;
};

// Where the log files go and within which budget.
struct BootstrapConfiguration {
    Foundation::URL logsDirectoryURL;
    StoragePolicy storagePolicy;

    BootstrapConfiguration(Foundation::URL logsDirectoryURL, StoragePolicy storagePolicy)
        : logsDirectoryURL(std::move(logsDirectoryURL)), storagePolicy(storagePolicy) {}

    // Application Support / application name / "Logs" with the default policy; computed once per process.
    static const BootstrapConfiguration& defaultConfiguration();
    friend bool operator==(const BootstrapConfiguration&, const BootstrapConfiguration&) = default;
};

// The main bundle's "CFBundleName" when it is text, else "App"; computed once per process.
const std::string& applicationName();

// Points the logger at another folder or budget. Only a logger that has not bootstrapped yet takes it (tests
// call it before their first line); returns whether it was taken.
bool setConfigurationOverride(std::optional<BootstrapConfiguration> configuration);
// The override when one is set, else the default configuration.
BootstrapConfiguration configurationInForce();

} // namespace CoreSupport::Logger
