#include "Platform/Foundation/Bundle/ModuleBundle.hpp"

#include <filesystem>
#include <system_error>

namespace Foundation {

std::vector<std::optional<URL>> moduleBundleCandidates() {
    const Bundle& main = Bundle::main();
    // The code lives in the running executable; a folder without "Contents" is a bundle whose resources are the
    // folder itself.
    std::optional<URL> codeResources;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        if (auto bundle = Bundle::atURL(URL::fileURLWithPath(executable.parent_path().string(), true))) {
            codeResources = bundle->resourceURL();
        }
    }
    return {main.resourceURL(), codeResources, main.bundleURL()};
}

std::optional<Bundle> moduleBundle(std::string_view bundleName, const std::vector<std::optional<URL>>& candidates) {
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        if (auto bundle = Bundle::atURL(candidate->appendingPathComponent(bundleName, true))) {
            return bundle;
        }
    }
    return std::nullopt;
}

} // namespace Foundation
