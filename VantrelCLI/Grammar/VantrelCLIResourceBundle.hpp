#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace VantrelCLI {

// The bundle of the companion package's resources could not be found.
class VantrelCLIResourceBundleError : public Foundation::Error {
public:
    VantrelCLIResourceBundleError()
        : Foundation::Error("unable to find bundle named VantrelCLI_VantrelCLI") {}
};

// The package's resources live in a bundle of their own among the application's resources.
namespace VantrelCLIResourceBundle {

inline constexpr std::string_view bundleName = "VantrelCLI_VantrelCLI.bundle";

// The bundle, located on first use and kept for the process: under the main bundle's resources, then the
// resources of the bundle holding this code (the main bundle: the package is linked into the application),
// then the main bundle's own folder. Throws `VantrelCLIResourceBundleError` when none holds it; a later call
// looks again.
const Foundation::Bundle& module();

// The first candidate folder under which the bundle opens; absent candidates are skipped. Throws
// `VantrelCLIResourceBundleError` when none does.
Foundation::Bundle locate(const std::vector<std::optional<Foundation::URL>>& candidates);

} // namespace VantrelCLIResourceBundle
} // namespace VantrelCLI
