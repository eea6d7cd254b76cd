/*
 * Supplies the base footer for host pages, which ignores the selection and returns no widget.
 */
#include "Workspace/Manage/WorkspaceProfilesPreferenceView.hpp"

#include <QWidget>

namespace Workspace {

std::unique_ptr<QWidget> WorkspaceProfilesPreferenceView::footer(SwiftUI::Binding<std::optional<Page>> selection) const {
    (void)selection;
    return nullptr;
}

} // namespace Workspace
