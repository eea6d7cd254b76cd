#pragma once

#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace CoreSupport::Logger {

// The "metadata.json" of a diagnostic archive: which build wrote the logs, on which machine, when, and
// within which budget.
struct DiagnosticMetadata {
    std::string appName;
    std::string appVersion;
    std::string appBuild;
    std::string machineFingerprint;
    // Internet date-time in UTC, whole seconds.
    std::string exportedAt;
    std::uint64_t totalBudgetBytes = 0;
    std::uint64_t rollFileSizeBytes = 0;

    // The record an export writes now: versions from `bundle` ("1.0" and "1" when it has none), the host
    // name, and `policy`. The application name is the logger's own.
    static DiagnosticMetadata make(const Foundation::Bundle& bundle, const StoragePolicy& policy,
                                   Foundation::Date exportedAt);

    friend bool operator==(const DiagnosticMetadata&, const DiagnosticMetadata&) = default;
};

void to_json(nlohmann::json& json, const DiagnosticMetadata& metadata);
void from_json(const nlohmann::json& json, DiagnosticMetadata& metadata);

} // namespace CoreSupport::Logger
