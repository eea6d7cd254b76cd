#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

namespace Workspace::WorkspaceResourceBundle {

std::optional<Foundation::Bundle> module() {
    auto resources = Foundation::Bundle::main().resourceURL();
    if (!resources) {
        return std::nullopt;
    }
    return Foundation::Bundle::atURL(resources->appendingPathComponent(bundleName, true));
}

std::string localizedString(std::string_view key) {
    if (auto bundle = module()) {
        return bundle->localizedString(key);
    }
    return std::string(key);
}

} // namespace Workspace::WorkspaceResourceBundle
