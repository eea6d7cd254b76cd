#pragma once

#include "Deskloom/MenuBar/DeskloomMenuBarActionHandler.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <functional>
#include <memory>

namespace Deskloom {

// What a row hands its submenu anchor: whether the submenu may open and the row's hover state.
struct DeskloomMenuBarSubmenuConfiguration {
    bool isEnabled = true;
    SwiftUI::Binding<bool> isPresented = SwiftUI::Binding<bool>::constant(false);
};

// The invisible view behind a row with a hover submenu: it reports the pointer entering and leaving the row to the
// panel, takes no clicks, and closes its submenu when it becomes disabled or leaves the panel.
class DeskloomMenuBarSubmenuAnchorView : public NSView, public DeskloomMenuBarSubmenuAnchor {
public:
    DeskloomMenuBarSubmenuAnchorView(DeskloomMenuBarSubmenuConfiguration configuration, QWidget* row);

    const DeskloomMenuBarSubmenuConfiguration& submenuConfiguration() const { return configuration_; }
    // The bridge's update: a disabled configuration closes this anchor's submenu on the next main-queue turn.
    void applyConfiguration(DeskloomMenuBarSubmenuConfiguration configuration);

    void setSubmenuPresented(bool presented) override;
    NSView& anchorView() override { return *this; }

    void updateTrackingAreas() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;
    void viewWillMoveToWindow(NSWindow* newWindow) override;
    void viewDidMoveToWindow() override;

private:
    std::shared_ptr<DeskloomMenuBarPanel> panel() const;

    DeskloomMenuBarSubmenuConfiguration configuration_;
    // The panel it was last shown in: when it leaves, nsWindow() already answers its new window.
    std::weak_ptr<NSWindow> shownIn_;
};

// Behind a profile row: "Restore", "Edit Profile...", "Delete...".
class DeskloomMenuBarProfileMenuAnchor final : public DeskloomMenuBarSubmenuAnchorView {
public:
    DeskloomMenuBarProfileMenuAnchor(Foundation::UUID profileID, DeskloomMenuBarSubmenuConfiguration configuration,
                                     std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions, QWidget* row);
    QWidget* makeSubmenuContent(std::function<void(bool)> onHoverChanged) override;

private:
    Foundation::UUID profileID_;
    std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions_;
};

// Behind the stash row: "Resume Stashed Workspace", "View Stash Details…", "Edit Note…", "Clear Stash".
class DeskloomMenuBarStashMenuAnchor final : public DeskloomMenuBarSubmenuAnchorView {
public:
    DeskloomMenuBarStashMenuAnchor(DeskloomMenuBarSubmenuConfiguration configuration,
                                   std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions, QWidget* row);
    QWidget* makeSubmenuContent(std::function<void(bool)> onHoverChanged) override;

private:
    std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions_;
};

// The submenus' contents: a column of command rows on the panel's background, at least `minimumWidth` wide.
QWidget* makeDeskloomMenuBarProfileActions(Foundation::UUID profileID,
                                           std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions,
                                           std::function<void(bool)> hoverChanged);
QWidget* makeDeskloomMenuBarStashActions(std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions,
                                         std::function<void(bool)> hoverChanged);
inline constexpr int profileActionsMinimumWidth = 150;
inline constexpr int stashActionsMinimumWidth = 180;

} // namespace Deskloom
