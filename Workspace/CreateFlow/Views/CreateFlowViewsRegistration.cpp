#include "Workspace/CreateFlow/Views/CreateFlowViewsRegistration.hpp"

#include "Workspace/CreateFlow/Views/WorkspaceAddLayoutsView.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"

namespace Workspace {

void registerCreateFlowViews() {
    WorkspaceCUController::registerWithWorkspaceController();
    registerWorkspaceAddLayoutsSheet();
}

} // namespace Workspace
