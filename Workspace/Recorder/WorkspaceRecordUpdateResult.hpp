#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include <optional>

namespace Workspace {

// How a re-recording ended. Never stored.
struct WorkspaceRecordUpdateResult {
    enum class Kind { saved, requiresOpenArgsConflictResolution, failed };

    Kind kind = Kind::failed;
    // `saved`: the profile as the store holds it now.
    std::optional<WorkspaceProfile> profile;
    // `requiresOpenArgsConflictResolution`: how many windows have conflicting open arguments; nothing was saved.
    int conflictCount = 0;

    static WorkspaceRecordUpdateResult saved(WorkspaceProfile profile) {
        return {Kind::saved, std::move(profile), 0};
    }
    static WorkspaceRecordUpdateResult requiresOpenArgsConflictResolution(int conflictCount) {
        return {Kind::requiresOpenArgsConflictResolution, std::nullopt, conflictCount};
    }
    static WorkspaceRecordUpdateResult failed() { return {}; }

    friend bool operator==(const WorkspaceRecordUpdateResult&, const WorkspaceRecordUpdateResult&) = default;
};

} // namespace Workspace
