#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace Foundation {

// A package's resources travel in a bundle of their own, "<package>_<module>.bundle", among the application's
// resources.

// The folders a module's resource bundle is looked for in, in order: the main bundle's resources, the resources
// of the bundle holding the module's code (the main bundle: modules are linked into the application), the main
// bundle's own folder.
std::vector<std::optional<URL>> moduleBundleCandidates();

// The bundle named `bundleName` (with its extension) under the first candidate folder where it opens; absent
// candidates are skipped. Nothing when none holds it.
std::optional<Bundle> moduleBundle(std::string_view bundleName, const std::vector<std::optional<URL>>& candidates);

} // namespace Foundation
