#pragma once

#include "Workspace/Manage/Views/WorkspaceSidebarRowContextMenus.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace Utils {
class HoverViewModifier;
}

namespace Workspace {

class ProfileBriefCellView;

// One profile of the sidebar: its compact cell, on the accent colour while selected (the content then dark), with
// the hover highlight only while not selected. A plain click selects it; a secondary click opens its menu. Inside
// the reorderable list the list's slot takes the press, and a release that did not move is the click. Main thread.
class WorkspaceProfileListRow final : public QWidget {
public:
    using SelectedProfileID = SwiftUI::Binding<std::optional<Foundation::UUID>>;

    WorkspaceProfileListRow(SwiftUI::ColorScheme colorScheme, WorkspaceProfile profile,
                            SelectedProfileID selectedProfileID,
                            std::function<void(const WorkspaceProfile&)> deleteWorkspace, QWidget* parent = nullptr);

    // Shows the profile (the same row, a changed profile) and the binding's selection again.
    void setProfile(WorkspaceProfile profile);
    void setColorScheme(SwiftUI::ColorScheme scheme);
    void refresh();

    const WorkspaceProfile& profile() const { return profile_; }
    bool isSelected() const;
    bool showsHoverHighlight() const;
    ProfileBriefCellView* cell() const { return cell_; }
    WorkspaceProfileRowContextMenu::MenuView* menuView() const { return menuView_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void select();
    WorkspaceProfileRowContextMenu menuConfiguration();

    SwiftUI::ColorScheme colorScheme_;
    WorkspaceProfile profile_;
    SelectedProfileID selectedProfileID_;
    std::function<void(const WorkspaceProfile&)> deleteWorkspace_;
    ProfileBriefCellView* cell_ = nullptr;
    WorkspaceProfileRowContextMenu::MenuView* menuView_ = nullptr;
    QPointer<Utils::HoverViewModifier> hover_;
    std::optional<bool> hoverEnabled_;
    QPointer<QWidget> filteredSlot_;
    std::optional<QPointF> slotPress_;
    bool pressed_ = false;
};

} // namespace Workspace
