#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"

namespace Workspace {

std::shared_ptr<WorkspacePreviewWindowController> WorkspacePreviewWindowController::shared() {
    static const auto instance = std::make_shared<WorkspacePreviewWindowController>();
    return instance;
}

void WorkspacePreviewWindowController::holdVisibility(const Foundation::UUID& key) {
    const bool wasEmpty = visibilityHoldKeys_.empty();
    if (visibilityHoldKeys_.insert(key).second && wasEmpty) {
        visibilityHoldsBegan();
    }
}

void WorkspacePreviewWindowController::releaseVisibilityHold(const Foundation::UUID& key) {
    if (visibilityHoldKeys_.erase(key) > 0 && visibilityHoldKeys_.empty()) {
        visibilityHoldsEnded();
    }
}

void WorkspacePreviewWindowController::visibilityHoldsBegan() {}

void WorkspacePreviewWindowController::visibilityHoldsEnded() {}

} // namespace Workspace
