/*
 * Maps the update manifest to and from JSON through keyed containers. Each field is written under
 * a single key, while reading accepts a second name for the archive address.
 */
#include "Workspace/Templates/AppTemplateUpdateManifest.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

void to_json(nlohmann::json& json, const AppTemplateUpdateManifest& manifest) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(manifest.archiveURL, {"zipURL"});
    container.encodeForAlternativeKeys(manifest.commitTime, {"commitTime"});
    container.encodeForAlternativeKeys(manifest.sha256, {"sha256"});
}

void from_json(const nlohmann::json& json, AppTemplateUpdateManifest& manifest) {
    CodingSupport::KeyedDecodingContainer container(json);
    manifest.archiveURL =
        container.decodeForAlternativeKeys<std::optional<Foundation::URL>>({"zipURL", "archiveURL"});
    // The default of 0 never leads to an install, because the updater requires a positive time
    // newer than the installed one.
    manifest.commitTime = container.decodeForAlternativeKeysOrDefault<std::int64_t>({"commitTime"}, 0);
    manifest.sha256 = container.decodeForAlternativeKeys<std::optional<std::string>>({"sha256"});
}

} // namespace Workspace
