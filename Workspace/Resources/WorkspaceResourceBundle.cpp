#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <mutex>

namespace Workspace::WorkspaceResourceBundle {

std::optional<Foundation::Bundle> module() {
    auto resources = Foundation::Bundle::main().resourceURL();
    if (!resources) {
        return std::nullopt;
    }
    // Opened once and kept with the tables it has read: the module's files do not change while the program runs,
    // and every text the views show comes through here, many on each redraw. A bundle not found is looked for
    // again next time.
    static std::mutex mutex;
    static std::optional<Foundation::Bundle> opened;
    std::lock_guard lock(mutex);
    if (!opened) {
        opened = Foundation::Bundle::atURL(resources->appendingPathComponent(bundleName, true));
    }
    return opened;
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
