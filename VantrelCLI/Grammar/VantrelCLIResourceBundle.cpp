#include "VantrelCLI/Grammar/VantrelCLIResourceBundle.hpp"

#include "Platform/Foundation/Bundle/ModuleBundle.hpp"

namespace VantrelCLI::VantrelCLIResourceBundle {

Foundation::Bundle locate(const std::vector<std::optional<Foundation::URL>>& candidates) {
    if (auto bundle = Foundation::moduleBundle(bundleName, candidates)) {
        return *bundle;
    }
    throw VantrelCLIResourceBundleError();
}

const Foundation::Bundle& module() {
    // A failed lookup throws out of the initialisation, so the next call tries again.
    static const Foundation::Bundle bundle = [] {
        // The bundle holding this code is the main bundle, so its resources are the first candidate too.
        const Foundation::Bundle& main = Foundation::Bundle::main();
        return locate({main.resourceURL(), main.bundleURL()});
    }();
    return bundle;
}

} // namespace VantrelCLI::VantrelCLIResourceBundle
