#include "Platform/Foundation/Files/ConfinedURL.hpp"

#include "Platform/Foundation/Values/PathComponents.hpp"

#include <string>

namespace Foundation {

std::optional<URL> confinedURL(const URL& folder, std::string_view relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' ||
        relativePath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string joined;
    for (auto component : detail::splitPath(relativePath)) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            return std::nullopt;
        }
        if (!joined.empty()) {
            joined.push_back('/');
        }
        joined.append(component);
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    bool isDirectory = relativePath.back() == '/';
    return folder.appendingPathComponent(joined, isDirectory);
}

} // namespace Foundation
