#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace CoreSupport {

// The identifier of a source file as call sites report it: its module (the first folder of its repository path),
// a slash, and the file's name without extension ("WindowTools/MissionControlObserver").
inline std::string fileIdentifier(std::string_view path) {
    auto slash = path.find('/');
    std::string_view module = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    auto lastSlash = path.rfind('/');
    auto name = lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string result;
    if (!module.empty()) {
        result.append(module).append("/");
    }
    result.append(name);
    return result;
}

inline std::string fileIdentifier(const std::source_location& location) { return fileIdentifier(location.file_name()); }

} // namespace CoreSupport
