#pragma once

#include "Platform/SwiftUI/Binding.hpp"

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace Workspace {

class WorkspaceStore;

// The host application's own pages inside the Manage Workspaces window: entries at the foot of the sidebar and a
// detail view per page. The host subclasses it; the window only sees it through
// `AnyWorkspaceProfilesPreferenceView`. Pages are named by text; a text the provider does not know as one of its
// pages (one left from another provider) is no page of it. Called on the main thread; every view returned is new
// and owned by the caller.
class WorkspaceProfilesPreferenceView {
public:
    using Page = std::string;

    virtual ~WorkspaceProfilesPreferenceView() = default;

    // The page opened when none was asked for.
    virtual Page defaultPage() const = 0;
    // Whether `page` names one of this provider's pages.
    virtual bool isPage(const Page& page) const = 0;
    // False: the provider has no footer, and the sidebar shows nothing of it.
    virtual bool hasFooter() const { return false; }
    // The sidebar's foot; `selection` reads the selected host page (none while a profile or the stash is
    // selected) and selects one when written.
    virtual std::unique_ptr<QWidget> footer(SwiftUI::Binding<std::optional<Page>> selection) const;
    virtual std::unique_ptr<QWidget> detail(const Page& page) const = 0;
    // Shown under the empty state's button while the store holds no profiles.
    virtual std::unique_ptr<QWidget> emptyStateActions(const std::shared_ptr<WorkspaceStore>& store) const = 0;
};

} // namespace Workspace
