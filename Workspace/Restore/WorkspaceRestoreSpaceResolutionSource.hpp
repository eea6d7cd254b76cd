#pragma once

#include "Workspace/Restore/RestoreRawText.hpp"

namespace Workspace {

// How the live desktop of a saved desktop was found: by the desktop's position in the profile.
enum class WorkspaceRestoreSpaceResolutionSource { profileIndex };

template <> struct RestoreRawTextNames<WorkspaceRestoreSpaceResolutionSource> {
    static constexpr std::array<std::string_view, 1> names{"profileIndex"};
};

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceRestoreSpaceResolutionSource>
    : Workspace::RestoreRawTextHash<Workspace::WorkspaceRestoreSpaceResolutionSource> {};
