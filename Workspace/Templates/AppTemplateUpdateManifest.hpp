#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Workspace {

// What the template service says about its newest template set.
struct AppTemplateUpdateManifest {
    // Where the archive is; read from "zipURL", else "archiveURL".
    std::optional<Foundation::URL> archiveURL;
    // The set's commit time; 0 when absent or not an integer.
    std::int64_t commitTime = 0;
    // The archive's SHA-256 digest as hexadecimal text: a downloaded archive must match it.
    std::optional<std::string> sha256;

    friend bool operator==(const AppTemplateUpdateManifest&, const AppTemplateUpdateManifest&) = default;
};

// Each key is also read in its snake_case or camelCase form; a value that cannot be read counts as absent.
void to_json(nlohmann::json& json, const AppTemplateUpdateManifest& manifest);
void from_json(const nlohmann::json& json, AppTemplateUpdateManifest& manifest);

} // namespace Workspace
