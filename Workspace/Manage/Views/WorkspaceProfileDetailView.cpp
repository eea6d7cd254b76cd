#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"

#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include <QMouseEvent>

namespace Workspace {

WorkspaceProfileDetailView::WorkspaceProfileDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                       bool isEditable, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), isEditable_(isEditable) {
    render();
}

WorkspaceProfileDetailView::~WorkspaceProfileDetailView() { *alive_ = false; }

void WorkspaceProfileDetailView::setToolbarPlacement(ToolbarPlacement placement) {
    toolbarPlacement_ = std::move(placement);
    if (toolbarPlacement_) {
        toolbarPlacement_(showsToolbar() ? editingBinding_ : std::nullopt);
    }
}

void WorkspaceProfileDetailView::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void WorkspaceProfileDetailView::render() {}

} // namespace Workspace
