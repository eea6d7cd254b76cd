/*
 * Searches candidate folders for the module's resource bundle and keeps the outcome for the whole
 * process.
 */
#include "BorderBeamKit/Support/resource_bundle_accessor.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/ModuleBundle.hpp"

#include <string>

namespace BorderBeamKit {

std::optional<Foundation::Bundle> locateBeamResourceBundle(const std::vector<std::optional<Foundation::URL>>& candidates) {
    std::string bundleName = std::string(beamResourceBundleName) + ".bundle";
    if (auto bundle = Foundation::moduleBundle(bundleName, candidates)) {
        return bundle;
    }
    // Only a failed search gets here. Absent candidates are skipped: /a, none, /b is logged as
    // "/a, /b", and a list without any folder as "nothing".
    std::string searched;
    for (const auto& candidate : candidates) {
        if (candidate) {
            searched += (searched.empty() ? "" : ", ") + candidate->path();
        }
    }
    CoreSupport::Logger::error("unable to find bundle named " + std::string(beamResourceBundleName) +
                               " (searched: " + (searched.empty() ? "nothing" : searched) + ")");
    return std::nullopt;
}

const std::optional<Foundation::Bundle>& beamResourceBundle() {
    // A failed search is kept too, so a bundle that appears later is not picked up.
    static const std::optional<Foundation::Bundle> bundle = locateBeamResourceBundle(Foundation::moduleBundleCandidates());
    return bundle;
}

} // namespace BorderBeamKit
