#include "Platform/Foundation/Files/ConfinedURL.hpp"

#include <string>

namespace Foundation {

std::optional<URL> confinedURL(const URL& folder, std::string_view relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string joined;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        auto end = relativePath.find('/', start);
        if (end == std::string_view::npos) {
            end = relativePath.size();
        }
        std::string_view component = relativePath.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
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
