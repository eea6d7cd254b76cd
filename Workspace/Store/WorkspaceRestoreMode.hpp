#pragma once

#include <nlohmann/json.hpp>

namespace Workspace {

// How much of a profile a restore covers.
enum class WorkspaceRestoreMode { partial, full };

// "partial" or "full"; reading takes exactly "full" as full and any other text as partial.
inline void to_json(nlohmann::json& json, WorkspaceRestoreMode mode) {
    json = mode == WorkspaceRestoreMode::full ? "full" : "partial";
}
inline void from_json(const nlohmann::json& json, WorkspaceRestoreMode& mode) {
    mode = json.get<std::string>() == "full" ? WorkspaceRestoreMode::full : WorkspaceRestoreMode::partial;
}

} // namespace Workspace
