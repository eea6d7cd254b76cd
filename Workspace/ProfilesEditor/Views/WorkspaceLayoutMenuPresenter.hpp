#pragma once

#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"

#include <QPoint>

#include <memory>

class NSAlert;
class QMenu;
class QWidget;

namespace Workspace {

// Shows a layout context menu for a view: a pop-up menu made from the menu's entries. A chosen "Delete..." asks
// first, with an alert on the view's window ("Cancel" keeps everything, "Delete" removes in one write). Main
// thread.
class WorkspaceLayoutMenuPresenter {
public:
    // The pop-up menu for `owner` (it goes with the owner), not shown yet.
    static QMenu* makeMenu(QWidget* owner, const std::shared_ptr<WorkspaceLayoutContextMenu>& menu);
    // Makes the menu and pops it up at a screen point, without waiting.
    static QMenu* popUp(QWidget* owner, const std::shared_ptr<WorkspaceLayoutContextMenu>& menu, QPoint globalPosition);
    // The alert asking about the last deletion requested through a presented menu, while it is shown.
    static std::shared_ptr<NSAlert> deleteAlert();
};

} // namespace Workspace
