#pragma once

#include "Workspace/Manage/WorkspaceProfilesSidebarActionHandling.hpp"

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <functional>
#include <memory>

class NSEvent;

namespace Workspace {

// Laid over a whole sidebar row, it takes only a right mouse down or a Control-left mouse down of the event being
// handled (any other press, and a press with no event behind it, goes on to the row beneath) and answers it with
// the menu `menuForEvent` builds at that moment. Main thread.
class WorkspaceRowContextMenuView : public NSView {
public:
    explicit WorkspaceRowContextMenuView(QWidget* row);
    ~WorkspaceRowContextMenuView() override;

    // Whether the menu takes this event: the filter of the view's hit test.
    static bool takesEvent(const NSEvent* event);
    virtual std::shared_ptr<NSMenu> menuForEvent(const NSEvent& event) = 0;
    // The menu built for the last secondary click; null before one.
    const std::shared_ptr<NSMenu>& lastMenu() const { return lastMenu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<NSMenu> lastMenu_;
};

// The menu carrier of a profile row: "Delete profile...", after the row became the selection.
struct WorkspaceProfileRowContextMenu {
    std::function<void()> select;
    std::function<void()> deleteWorkspace;

    class MenuView;
};

class WorkspaceProfileRowContextMenu::MenuView final : public WorkspaceRowContextMenuView {
public:
    MenuView(WorkspaceProfileRowContextMenu configuration, QWidget* row)
        : WorkspaceRowContextMenuView(row), configuration(std::move(configuration)) {}
    std::shared_ptr<NSMenu> menuForEvent(const NSEvent& event) override;

    WorkspaceProfileRowContextMenu configuration;
};

// The menu carrier of the stash row: resume, save as a workspace and clear, after the stash selection started.
struct WorkspaceStashedRowContextMenu {
    std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions;

    class MenuView;
};

class WorkspaceStashedRowContextMenu::MenuView final : public WorkspaceRowContextMenuView {
public:
    MenuView(WorkspaceStashedRowContextMenu configuration, QWidget* row)
        : WorkspaceRowContextMenuView(row), configuration(std::move(configuration)) {}
    std::shared_ptr<NSMenu> menuForEvent(const NSEvent& event) override;

    WorkspaceStashedRowContextMenu configuration;
};

} // namespace Workspace
