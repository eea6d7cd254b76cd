#pragma once

#include "Deskloom/MenuBar/DeskloomMenuBarActionHandler.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Workspace {
class WorkspaceStore;
}

namespace Deskloom {

class DeskloomMenuBarPanel;
class DeskloomPreferences;

// The status item and the one panel that drops down under it. The item shows from launch and, once `configure`
// has bound it, exactly while the preference says so; the panel is made on the first click that passes the
// readiness gate and reused afterwards. Main thread only.
class DeskloomMenuBarController : public NSObject, public std::enable_shared_from_this<DeskloomMenuBarController> {
public:
    // `store` null: the shared store; `preferences` null: the shared preferences (read when the panel is made).
    static std::shared_ptr<DeskloomMenuBarController>
    make(DeskloomMenuBarWorkspaceHooks workspaceController, std::function<bool()> ensureWorkspaceIsReady,
         std::function<void()> showOnboarding, std::shared_ptr<Workspace::WorkspaceStore> store = nullptr,
         std::shared_ptr<DeskloomPreferences> preferences = nullptr);
    ~DeskloomMenuBarController() override;

    // Binds the status item's visibility to the preferences' `showStatusBarMenu`, at once and on every change.
    void configure(DeskloomPreferences& preferences);
    void setStatusItemVisible(bool visible);
    // The status-item button's action ("menuBarClicked").
    void menuBarClicked();
    void togglePanel();
    // Removes the item (closing the panel first) and the binding.
    void uninstall();

    const DeskloomMenuBarWorkspaceHooks& workspaceController() const { return workspaceController_; }
    const std::function<void()>& showOnboarding() const { return showOnboarding_; }
    const std::shared_ptr<NSStatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<DeskloomMenuBarPanel>& panel() const { return panel_; }
    std::shared_ptr<Workspace::WorkspaceStore> store() const;
    DeskloomPreferences& preferences() const;

    // The status item's template picture, "menu_icon".
    static std::shared_ptr<NSImage> menuIcon();
    static constexpr NSEventMask buttonActionMask =
        NSEventMaskFromType(NSEventTypeLeftMouseDown) | NSEventMaskFromType(NSEventTypeRightMouseUp);

    struct Private {};
    DeskloomMenuBarController(Private, DeskloomMenuBarWorkspaceHooks workspaceController,
                              std::function<bool()> ensureWorkspaceIsReady, std::function<void()> showOnboarding,
                              std::shared_ptr<Workspace::WorkspaceStore> store,
                              std::shared_ptr<DeskloomPreferences> preferences);

private:
    void removeStatusItem();

    DeskloomMenuBarWorkspaceHooks workspaceController_;
    std::function<bool()> ensureWorkspaceIsReady_;
    std::function<void()> showOnboarding_;
    std::shared_ptr<NSStatusItem> statusItem_;
    Combine::AnyCancellable visibilitySubscription_;
    std::shared_ptr<DeskloomMenuBarPanel> panel_;
    std::shared_ptr<Workspace::WorkspaceStore> store_;
    std::shared_ptr<DeskloomPreferences> preferences_;
};

} // namespace Deskloom
