#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

namespace Workspace {

// What the stash row of the sidebar and its menu ask of the window. Main thread.
class WorkspaceStashedSidebarActionHandling {
public:
    virtual ~WorkspaceStashedSidebarActionHandling() = default;

    // Settles unsaved edits of the profile being edited, then selects the stash row.
    virtual Concurrency::Task<void> selectStash() = 0;
    virtual void resumeStash() = 0;
    virtual void saveStashAsWorkspace() = 0;
    virtual void clearStash() = 0;
};

// Every command of the sidebar other than selecting a profile.
class WorkspaceProfilesSidebarActionHandling : public WorkspaceStashedSidebarActionHandling {
public:
    virtual void createWorkspace() = 0;
    // Asks for a confirmation; nothing is deleted here.
    virtual void deleteWorkspace(const WorkspaceProfile& profile) = 0;
};

} // namespace Workspace
