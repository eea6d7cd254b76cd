#pragma once

#include "Workspace/Manage/WorkspaceProfilesPreferenceView.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace Deskloom {

class DeskloomPreferences;
class PermissionManager;

// The host's settings inside the Manage Workspaces window: six pages in a fixed order, the collapsible
// "Preferences" section under the sidebar, and the companion import as the empty state's action. Pages are built
// afresh each time they are shown and write the preferences at once. A value; main thread only.
class DeskloomWorkspacePreferences : public Workspace::WorkspaceProfilesPreferenceView {
public:
    enum class Page { stage, stash, spaceContinuity, general, permissions, about };
    static constexpr std::array<Page, 6> pages = {Page::stage,   Page::stash,       Page::spaceContinuity,
                                                  Page::general, Page::permissions, Page::about};

    DeskloomWorkspacePreferences(DeskloomPreferences& preferences, std::shared_ptr<PermissionManager> permissionManager,
                                 Page defaultPage = Page::stage);

    DeskloomPreferences& preferences() const { return *preferences_; }
    const std::shared_ptr<PermissionManager>& permissionManager() const { return permissionManager_; }

    // The page's localised title, its sidebar symbol, and the name the window knows it by.
    static std::string title(Page page);
    static const char* symbol(Page page);
    static std::string name(Page page);
    static std::optional<Page> page(const std::string& name);

    // MARK: The window's interface
    Workspace::WorkspaceProfilesPreferenceView::Page defaultPage() const override;
    bool isPage(const Workspace::WorkspaceProfilesPreferenceView::Page& page) const override;
    bool hasFooter() const override { return true; }
    std::unique_ptr<QWidget>
    footer(SwiftUI::Binding<std::optional<Workspace::WorkspaceProfilesPreferenceView::Page>> selection) const override;
    std::unique_ptr<QWidget> detail(const Workspace::WorkspaceProfilesPreferenceView::Page& page) const override;
    std::unique_ptr<QWidget> emptyStateActions(const std::shared_ptr<Workspace::WorkspaceStore>& store) const override;

    // The page's view, titled with the page's title.
    std::unique_ptr<QWidget> detail(Page page) const;
    Page defaultSettingsPage() const { return defaultPage_; }

private:
    DeskloomPreferences* preferences_;
    std::shared_ptr<PermissionManager> permissionManager_;
    Page defaultPage_;
};

} // namespace Deskloom
