#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <memory>
#include <set>

namespace Workspace {

// The stage rail's window controller: one for the process. Views that must keep the rail on screen while the
// pointer is elsewhere (a card's context menu, the stash section's menu, the stage preferences page) hold it under
// a key of their own and release that key when they close or go away.
class WorkspacePreviewWindowController : public std::enable_shared_from_this<WorkspacePreviewWindowController> {
public:
    // Created on first use.
    static std::shared_ptr<WorkspacePreviewWindowController> shared();

    // Holding a held key again changes nothing; while any key is held the rail is brought in (when the stage is
    // enabled and not hidden) and does not hide because the pointer left it.
    void holdVisibility(const Foundation::UUID& key);
    // Releasing a key that is not held does nothing; with the last key gone the rail follows the pointer again.
    void releaseVisibilityHold(const Foundation::UUID& key);
    const std::set<Foundation::UUID>& visibilityHoldKeys() const { return visibilityHoldKeys_; }
    bool isHeldVisible() const { return !visibilityHoldKeys_.empty(); }

    WorkspacePreviewWindowController() = default;
    WorkspacePreviewWindowController(const WorkspacePreviewWindowController&) = delete;
    WorkspacePreviewWindowController& operator=(const WorkspacePreviewWindowController&) = delete;

private:
    // The first key held and the last one released.
    void visibilityHoldsBegan();
    void visibilityHoldsEnded();

    std::set<Foundation::UUID> visibilityHoldKeys_;
};

} // namespace Workspace
