/*
 * Finds the two help documents in the package's resource bundle and keeps each result, even an
 * absent one, from the first lookup that does not throw.
 */
#include "VantrelCLI/Grammar/VantrelCLIDocumentation.hpp"

#include "VantrelCLI/Grammar/VantrelCLIResourceBundle.hpp"

namespace VantrelCLI::VantrelCLIDocumentation {

const std::optional<Foundation::URL>& readmeURL() {
    static const std::optional<Foundation::URL> url = VantrelCLIResourceBundle::module().url("README", "md");
    return url;
}

const std::optional<Foundation::URL>& helpReadmeURL() {
    static const std::optional<Foundation::URL> url =
        VantrelCLIResourceBundle::module().url("README-HELP", "md");
    return url;
}

} // namespace VantrelCLI::VantrelCLIDocumentation
