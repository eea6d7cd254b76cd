#pragma once

#include "Workspace/Manage/Views/WorkspaceSidebarRowContextMenus.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;

namespace Workspace {

class StashIconBadge;

// The stashed workspace in the sidebar: the tray badge, "Stash" with how long ago it was stashed, and its window
// count; amber while selected, else a faint amber fill (stronger under the pointer) with the dashed border. A click
// starts the stash selection; a secondary click opens the stash menu. Main thread.
class WorkspaceStashedSidebarRow final : public QWidget {
public:
    WorkspaceStashedSidebarRow(SwiftUI::ColorScheme colorScheme, StashedWorkspace stashed, bool isSelected,
                               std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions,
                               QWidget* parent = nullptr);

    void update(SwiftUI::ColorScheme colorScheme, StashedWorkspace stashed, bool isSelected,
                std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions);

    // "1 window", "2 windows": the singular below 2.
    static std::string windowCountText(std::int64_t count);

    bool isSelected() const { return isSelected_; }
    bool isHovered() const { return isHovered_; }
    const StashedWorkspace& stashed() const { return stashed_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* countLabel() const { return count_; }
    WorkspaceStashedRowContextMenu::MenuView* menuView() const { return menuView_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    SwiftUI::ColorScheme colorScheme_;
    bool isHovered_ = false;
    StashedWorkspace stashed_;
    bool isSelected_;
    std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions_;
    StashIconBadge* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* count_ = nullptr;
    WorkspaceStashedRowContextMenu::MenuView* menuView_ = nullptr;
    bool pressed_ = false;
};

} // namespace Workspace
