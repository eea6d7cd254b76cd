#pragma once

#include "Workspace/Manage/WorkspaceProfilesPreferenceView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

namespace Workspace {

// The host pages as the window holds them. The closures keep the provider alive.
struct AnyWorkspaceProfilesPreferenceView {
    using Page = WorkspaceProfilesPreferenceView::Page;
    using PageSelection = SwiftUI::Binding<std::optional<Page>>;

    explicit AnyWorkspaceProfilesPreferenceView(std::shared_ptr<const WorkspaceProfilesPreferenceView> provider);

    // The provider's own type: the launcher reuses a window only for pages of the same type.
    std::type_index providerType;
    Page defaultPage;
    // None when the provider has no footer. The binding handed to the provider reads none for a page that is not
    // one of its own.
    std::optional<std::function<std::unique_ptr<QWidget>(PageSelection selection)>> footer;
    // An empty view for a page that is not one of the provider's.
    std::function<std::unique_ptr<QWidget>(const Page& page)> detail;
    std::function<std::unique_ptr<QWidget>(const std::shared_ptr<WorkspaceStore>& store)> emptyStateActions;
};

} // namespace Workspace
