#pragma once

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMouseEvent;

namespace Workspace {

class WorkspaceStore;

// The context menu of a rail card, laid over the whole card. It answers only a right click or a Control-click
// (other presses go on to the card beneath), and keeps the rail on screen under a key of its own while its
// menu is open. Going away closes an open menu and releases the key. Main thread only.
class WorkspaceStageContextMenuView : public QWidget {
public:
    struct Entry {
        // Empty: a separator.
        std::string title;
        std::string symbolName;
        std::function<void()> action;
    };

    WorkspaceStageContextMenuView(std::vector<Entry> entries, QWidget* card);
    ~WorkspaceStageContextMenuView() override;

    const Foundation::UUID& visibilityKey() const { return visibilityKey_; }
    const std::shared_ptr<NSMenu>& menu() const { return menu_; }

    // The rail controller the menus hold: the shared one unless a test names its own (null: the shared one again).
    static void setRailControllerForTesting(std::shared_ptr<class WorkspacePreviewWindowController> controller);
    static std::shared_ptr<WorkspacePreviewWindowController> railController();

    // Whether a press of `button` with `modifiers` opens the menu.
    static bool opensMenu(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Delegate;
    void openMenu();

    Foundation::UUID visibilityKey_;
    std::shared_ptr<NSMenu> menu_;
    std::shared_ptr<Delegate> delegate_;
};

// The profile card's menu: "Edit profile..." and "Delete profile...".
class WorkspaceStageProfileContextMenu final : public WorkspaceStageContextMenuView {
public:
    WorkspaceStageProfileContextMenu(std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID, QWidget* card);
};

// The stash card's menu: "View Stash Details…", "Edit Note…" and "Clear Stash".
class WorkspaceStageStashContextMenu final : public WorkspaceStageContextMenuView {
public:
    WorkspaceStageStashContextMenu(std::shared_ptr<WorkspaceStore> store, QWidget* card);
};

} // namespace Workspace
