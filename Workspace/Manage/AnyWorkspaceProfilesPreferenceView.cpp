/*
 * Wraps a page provider in plain closures, so the holder needs no knowledge of the provider's own
 * type. Each closure shares ownership of the provider, and pages from elsewhere are filtered out
 * before they reach its detail or footer.
 */
#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"

#include <QWidget>

namespace Workspace {

// The provider must not be null, as the initialisers already dereference it.
AnyWorkspaceProfilesPreferenceView::AnyWorkspaceProfilesPreferenceView(
    std::shared_ptr<const WorkspaceProfilesPreferenceView> provider)
    : providerType(typeid(*provider)), defaultPage(provider->defaultPage()) {
    // A page left from another provider is none of this one's: an empty detail, no selection in the footer.
    detail = [provider](const Page& page) -> std::unique_ptr<QWidget> {
        if (!provider->isPage(page)) {
            return std::make_unique<QWidget>();
        }
        auto view = provider->detail(page);
        // A null view is replaced too, so the caller gets a widget in either case.
        return view ? std::move(view) : std::make_unique<QWidget>();
    };
    emptyStateActions = [provider](const std::shared_ptr<WorkspaceStore>& store) {
        return provider->emptyStateActions(store);
    };
    if (provider->hasFooter()) {
        footer = [provider](PageSelection selection) {
            // Only reading is filtered. A page the footer sets goes straight to the shared
            // selection.
            PageSelection own(
                [provider, selection]() -> std::optional<Page> {
                    auto page = selection.get();
                    if (!page || !provider->isPage(*page)) {
                        return std::nullopt;
                    }
                    return page;
                },
                [selection](std::optional<Page> page) { selection.set(std::move(page)); });
            return provider->footer(std::move(own));
        };
    }
}

} // namespace Workspace
