/*
 * Fills the three window handles with built-in implementations, making a separate getter for
 * recording and another for restore on each call.
 */
#include "Workspace/Companion/WorkspaceWindowSources.hpp"

namespace Workspace {

WorkspaceWindowSources WorkspaceWindowSources::makeShared() {
    WorkspaceWindowSources sources;
    sources.recordingSource = WindowSnapshotGetter::makeBuiltIn();
    sources.restoreCollector = WindowSnapshotGetter::makeBuiltIn();
    sources.windowSetter = WindowSnapshotSetter::makeBuiltIn();
    return sources;
}

} // namespace Workspace
