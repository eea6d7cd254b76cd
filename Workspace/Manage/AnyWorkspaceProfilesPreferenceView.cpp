#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"

#include <QWidget>

namespace Workspace {

AnyWorkspaceProfilesPreferenceView::AnyWorkspaceProfilesPreferenceView(
    std::shared_ptr<const WorkspaceProfilesPreferenceView> provider)
    : providerType(typeid(*provider)), defaultPage(provider->defaultPage()) {
    detail = [provider](const Page& page) { return provider->detail(page); };
    emptyStateActions = [provider](const std::shared_ptr<WorkspaceStore>& store) {
        return provider->emptyStateActions(store);
    };
}

} // namespace Workspace
