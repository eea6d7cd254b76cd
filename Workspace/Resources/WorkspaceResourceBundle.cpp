#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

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

std::string localizedFormat(std::string_view key, std::initializer_list<Foundation::FormatArgument> arguments) {
    if (auto bundle = module()) {
        return Foundation::localizedFormat(key, arguments, *bundle);
    }
    return Foundation::stringWithFormat(key, arguments);
}

} // namespace Workspace::WorkspaceResourceBundle
