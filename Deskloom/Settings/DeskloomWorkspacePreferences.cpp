#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Settings/DeskloomAboutView.hpp"
#include "Deskloom/Settings/FooterView.hpp"
#include "Deskloom/Settings/GeneralSettingView.hpp"
#include "Deskloom/Settings/PermissionsSettingView.hpp"
#include "Deskloom/Settings/SettingsPageFrame.hpp"
#include "Deskloom/Settings/SpaceContinuitySettingView.hpp"
#include "Deskloom/Settings/StashSettingView.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"
#include "Deskloom/Settings/WorkspacePreferenceView.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Manage/ProfilesManageLauncher.hpp"

#include <QWidget>

namespace Deskloom {

using WindowPage = Workspace::WorkspaceProfilesPreferenceView::Page;

DeskloomWorkspacePreferences::DeskloomWorkspacePreferences(DeskloomPreferences& preferences,
                                                           std::shared_ptr<PermissionManager> permissionManager,
                                                           Page defaultPage)
    : preferences_(&preferences), permissionManager_(std::move(permissionManager)), defaultPage_(defaultPage) {}

std::string DeskloomWorkspacePreferences::title(Page page) {
    switch (page) {
    case Page::stage: return Foundation::localizedString("Stage");
    case Page::stash: return Foundation::localizedString("Stashed Workspace");
    case Page::spaceContinuity: return Foundation::localizedString("Desktop Migration");
    case Page::general: return Foundation::localizedString("General");
    case Page::permissions: return Foundation::localizedString("Permissions");
    case Page::about: return Foundation::localizedString("About");
    }
    return {};
}

const char* DeskloomWorkspacePreferences::symbol(Page page) {
    switch (page) {
    case Page::stage: return "squares.leading.rectangle";
    case Page::stash: return "tray.full";
    case Page::spaceContinuity: return "display.2";
    case Page::general: return "gearshape";
    case Page::permissions: return "lock.shield";
    case Page::about: return "info.circle";
    }
    return "";
}

std::string DeskloomWorkspacePreferences::name(Page page) {
    switch (page) {
    case Page::stage: return "stage";
    case Page::stash: return "stash";
    case Page::spaceContinuity: return "spaceContinuity";
    case Page::general: return "general";
    case Page::permissions: return "permissions";
    case Page::about: return "about";
    }
    return {};
}

std::optional<DeskloomWorkspacePreferences::Page> DeskloomWorkspacePreferences::page(const std::string& name) {
    for (auto page : pages) {
        if (DeskloomWorkspacePreferences::name(page) == name) {
            return page;
        }
    }
    return std::nullopt;
}

WindowPage DeskloomWorkspacePreferences::defaultPage() const { return name(defaultPage_); }

bool DeskloomWorkspacePreferences::isPage(const WindowPage& page) const {
    return DeskloomWorkspacePreferences::page(page).has_value();
}

std::unique_ptr<QWidget>
DeskloomWorkspacePreferences::footer(SwiftUI::Binding<std::optional<WindowPage>> selection) const {
    FooterView::Selection pages(
        [selection]() -> std::optional<Page> {
            auto current = selection.get();
            return current ? page(*current) : std::nullopt;
        },
        [selection](std::optional<Page> value) {
            selection.set(value ? std::optional(name(*value)) : std::nullopt);
        });
    auto requestLeave = [](std::function<void()> action) -> Concurrency::Task<bool> {
        co_return co_await Workspace::ProfilesManageLauncher::shared()->performAfterResolvingUnsavedChanges(
            std::move(action));
    };
    return std::make_unique<FooterView>(std::move(pages), std::move(requestLeave));
}

std::unique_ptr<QWidget> DeskloomWorkspacePreferences::detail(const WindowPage& page) const {
    auto known = DeskloomWorkspacePreferences::page(page);
    return known ? detail(*known) : std::make_unique<QWidget>();
}

std::unique_ptr<QWidget> DeskloomWorkspacePreferences::detail(Page page) const {
    std::unique_ptr<QWidget> view;
    QWidget* toolbarItem = nullptr;
    switch (page) {
    case Page::stage: view = std::make_unique<WorkspacePreferenceView>(*preferences_); break;
    case Page::stash: view = std::make_unique<StashSettingView>(*preferences_); break;
    case Page::spaceContinuity: view = std::make_unique<SpaceContinuitySettingView>(*preferences_); break;
    case Page::general: view = std::make_unique<GeneralSettingView>(*preferences_); break;
    case Page::permissions: view = std::make_unique<PermissionsSettingView>(permissionManager_); break;
    case Page::about: {
        auto about = std::make_unique<DeskloomAboutView>();
        toolbarItem = about->shareButton();
        view = std::move(about);
        break;
    }
    }
    // The navigation title: the page's heading, the window having no toolbar to show it in.
    auto frame = std::make_unique<SettingsPageFrame>(std::move(view), title(page));
    frame->addToolbarItem(toolbarItem);
    return frame;
}

std::unique_ptr<QWidget>
DeskloomWorkspacePreferences::emptyStateActions(const std::shared_ptr<Workspace::WorkspaceStore>& store) const {
    return std::make_unique<VantrelWorkspaceImportView>(store);
}

} // namespace Deskloom
