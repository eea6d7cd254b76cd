#include "Workspace/Manage/ShortcutConflictMessage.hpp"

#include "KeyboardShortcuts/Model/Shortcut+Matching.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

namespace Workspace {

namespace {

bool firesTogether(const std::optional<KeyboardShortcuts::Shortcut>& stored, const KeyboardShortcuts::Shortcut& recorded) {
    return stored && KeyboardShortcuts::isSameMatchedKey(*stored, recorded);
}

} // namespace

std::optional<std::string> ShortcutConflictMessage::message(const KeyboardShortcuts::Shortcut& recorded,
                                                            const Foundation::UUID& editedProfileID,
                                                            const std::vector<WorkspaceProfile>& storedProfiles,
                                                            const WorkspaceStashConfiguration& stash) {
    using WorkspaceResourceBundle::localizedFormat;
    using WorkspaceResourceBundle::localizedString;
    for (const auto& profile : storedProfiles) {
        if (profile.id != editedProfileID && firesTogether(profile.shortcut, recorded)) {
            return localizedFormat("This shortcut is already used by %@.", {profile.name});
        }
    }
    if (firesTogether(stash.stashShortcut, recorded)) {
        return localizedString("This shortcut is already used by Stash All Desktops.");
    }
    if (firesTogether(stash.resumeShortcut, recorded)) {
        return localizedString("This shortcut is already used by Resume Stashed Workspace.");
    }
    return std::nullopt;
}

} // namespace Workspace
