#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <optional>

namespace VantrelCLI::VantrelCLIDocumentation {

// The package's two help documents, "README.md" and "README-HELP.md" in its resource bundle; absent when the
// bundle lacks one. Throws `VantrelCLIResourceBundleError` when the bundle itself cannot be found.
const std::optional<Foundation::URL>& readmeURL();
const std::optional<Foundation::URL>& helpReadmeURL();

} // namespace VantrelCLI::VantrelCLIDocumentation
