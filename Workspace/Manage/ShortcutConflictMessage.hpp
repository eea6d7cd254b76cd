#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Workspace/Stash/WorkspaceStashConfiguration.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// Why a shortcut recorded for a profile cannot be taken: another stored profile or a stash command already fires on
// the same key press. Shortcuts are compared as the workspace controller matches them, reduced to the five
// modifiers a key press is matched on, so a stored shortcut with extra modifier bits still counts as the same key.
class ShortcutConflictMessage {
public:
    ShortcutConflictMessage() = delete;

    // The first conflict, in this order: the stored profiles in stored order (never the edited profile itself), the
    // stash shortcut, the resume shortcut. None without a conflict.
    static std::optional<std::string> message(const KeyboardShortcuts::Shortcut& recorded,
                                              const Foundation::UUID& editedProfileID,
                                              const std::vector<WorkspaceProfile>& storedProfiles,
                                              const WorkspaceStashConfiguration& stash);
};

} // namespace Workspace
