#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"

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

} // namespace Workspace
