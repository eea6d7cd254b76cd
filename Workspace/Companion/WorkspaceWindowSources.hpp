#pragma once

#include "Workspace/Companion/WindowSnapshotGetter.hpp"
#include "Workspace/Companion/WindowSnapshotSetter.hpp"

#include <memory>

namespace Workspace {

// What the shared store's restore runtime reads and changes live windows through: two getters, each over an
// Accessibility collector of its own (one serving recording, one serving restore), and one setter over the shared
// Accessibility operator. No companion handle or setter is offered.
struct WorkspaceWindowSources {
    std::shared_ptr<WindowSnapshotGetter> recordingSource;
    std::shared_ptr<WindowSnapshotGetter> restoreCollector;
    std::shared_ptr<WindowSnapshotSetter> windowSetter;

    static WorkspaceWindowSources makeShared();
};

} // namespace Workspace
