#pragma once

#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"
#include "Workspace/StageRail/WorkspaceStageContextMenuView.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"
#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"

#include "MaterialView/Views/MaterialView.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;

namespace Workspace {

class WorkspaceStore;

// "Stash All Desktops": amber glyphs while hovered, on the stash's amber capsule.
class WorkspaceStageStashButton final : public WorkspaceStageRailButton {
public:
    WorkspaceStageStashButton(StageRailAxis axis, Utils::LiquidGlassStyle glassEffectStyle, SwiftUI::ColorScheme scheme,
                              std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintBackground(QPainter& painter, const QRectF& capsule) override;
    QColor glyphColor() const override;

private:
    SwiftUI::ColorScheme colorScheme_;
};

// The stashed workspace on the rail: when it was made, its window count, the resume shortcut, the note and its
// desktops. A click resumes it; its context menu keeps the rail on screen while open.
class WorkspaceStageStashCard final : public QWidget {
public:
    WorkspaceStageStashCard(std::shared_ptr<WorkspaceStore> store, StashedWorkspace stashed, double cardWidth,
                            Utils::LiquidGlassStyle glassEffectStyle, SwiftUI::ColorScheme scheme, double displayScale,
                            std::function<void()> resume, QWidget* parent = nullptr);

    const StashedWorkspace& stashed() const { return stashed_; }
    WorkspaceStagePreviewWindowFolderGrid* folderGrid() const { return grid_; }
    WorkspaceStageStashContextMenu* contextMenu() const { return menu_; }
    // The detail row's texts: the window count and the resume shortcut (empty without one).
    const std::string& windowCountText() const { return windowCountText_; }
    const std::string& shortcutText() const { return shortcutText_; }
    bool showsNote() const { return !stashed_.trimmedNote().empty(); }
    bool isHovered() const { return hover_; }
    // The bottom layer: a clear, lightly desaturated blur with the card's corners, taking no pointer events.
    MaterialView::NSMaterialView* material() const { return material_; }
    static MaterialView::MaterialView materialSettings();
    // Over the material and under the content: the glass, the stash's accent fill and its dashed edge.
    QWidget* plate() const { return plate_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StashedWorkspace stashed_;
    Utils::LiquidGlassStyle glassEffectStyle_;
    SwiftUI::ColorScheme colorScheme_;
    std::function<void()> resume_;
    std::string windowCountText_;
    std::string shortcutText_;
    bool hover_ = false;
    bool pressed_ = false;
    QPointer<WorkspaceStagePreviewWindowFolderGrid> grid_;
    QPointer<WorkspaceStageStashContextMenu> menu_;
    QPointer<MaterialView::NSMaterialView> material_;
    QPointer<QWidget> plate_;
};

// The rail's stash part: the stash card while a stash exists, then the stash button. It follows the store's
// stash on its own.
class WorkspaceStageStashSection final : public QWidget {
public:
    WorkspaceStageStashSection(std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel, StageRailAxis axis,
                               Utils::LiquidGlassStyle glassEffectStyle, SwiftUI::ColorScheme scheme,
                               double displayScale, QWidget* parent = nullptr);

    WorkspaceStageStashCard* card() const { return card_; }
    WorkspaceStageStashButton* button() const { return button_; }

private:
    void rebuildCard(const std::optional<StashedWorkspace>& stashed);

    std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel_;
    StageRailAxis axis_;
    Utils::LiquidGlassStyle glassEffectStyle_;
    SwiftUI::ColorScheme colorScheme_;
    double displayScale_;
    QBoxLayout* stack_ = nullptr;
    std::optional<StashedWorkspace> shown_;
    QPointer<WorkspaceStageStashCard> card_;
    QPointer<WorkspaceStageStashButton> button_;
};

} // namespace Workspace
