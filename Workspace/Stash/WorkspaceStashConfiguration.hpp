#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// The stash's shortcuts and options as the host gives them.
struct WorkspaceStashConfiguration {
    std::optional<KeyboardShortcuts::Shortcut> stashShortcut;
    std::optional<KeyboardShortcuts::Shortcut> resumeShortcut;
    bool clearAfterRestore = true;
    bool mergeOfflineDisplaysToMain = true;
    std::vector<std::string> defaultExcludedBundleIdentifiers;

    friend bool operator==(const WorkspaceStashConfiguration&, const WorkspaceStashConfiguration&) = default;
};

// The shortcuts are written only when set and read as none when absent or null; the other three keys are always
// written and required. Unknown keys are ignored.
void to_json(nlohmann::json& json, const WorkspaceStashConfiguration& configuration);
void from_json(const nlohmann::json& json, WorkspaceStashConfiguration& configuration);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceStashConfiguration> {
    std::size_t operator()(const Workspace::WorkspaceStashConfiguration& configuration) const noexcept;
};
