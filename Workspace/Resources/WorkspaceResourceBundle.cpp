#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

namespace Workspace::WorkspaceResourceBundle {

std::optional<Foundation::Bundle> module() {
    auto resources = Foundation::Bundle::main().resourceURL();
    if (!resources) {
        return std::nullopt;
    }
    return Foundation::Bundle::atURL(resources->appendingPathComponent(bundleName, true));
}

} // namespace Workspace::WorkspaceResourceBundle
