#pragma once

#include "Workspace/Stage/WorkspaceStageFolders.hpp"
#include "Workspace/StageRail/ProfileBriefCellView.hpp"
#include "Workspace/StageRail/WorkspaceStageContextMenuView.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Workspace {

class WorkspaceStore;

// Folder tiles of a card's content column: three columns with gaps of 6 in `cardWidth − 8`, rounded down to
// whole device pixels.
double stageCardFolderSize(double cardWidth, double displayScale);

// A card's folder grid in those tiles, inset 4 pt at the sides and `bottomInset` below, in a holder for the card's
// column.
struct StageCardFolderGrid {
    WorkspaceStagePreviewWindowFolderGrid* grid = nullptr;
    QWidget* holder = nullptr;
};
StageCardFolderGrid makeStageCardFolderGrid(std::vector<WorkspaceStageFolder> folders, double cardWidth,
                                            double displayScale, int bottomInset, QWidget* parent);

// One profile on the rail: its compact cell above its desktops' folders, on a glass plate. A click selects the
// profile; hovering (from the first move over it) or dragging highlights it; a right click or a Control-click
// opens its context menu, which keeps the rail on screen while open. Back to front: the highlight (the card's own
// paint), the material, the glass plate, then the content. Main thread only.
class WorkspaceStagePreviewProfileCard final : public QWidget {
public:
    struct Fields {
        std::shared_ptr<WorkspaceStore> store;
        WorkspaceProfile profile;
        double cardWidth = 170;
        bool isDragging = false;
        Utils::LiquidGlassStyle glassEffectStyle;
        SwiftUI::ColorScheme colorScheme = SwiftUI::ColorScheme::dark;
        double displayScale = 2;
        std::function<void()> select;
    };

    explicit WorkspaceStagePreviewProfileCard(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return fields_; }
    std::vector<WorkspaceStageFolder> folders() const { return stageFolders(fields_.profile); }
    bool isHovered() const { return hover_; }
    bool isHighlighted() const { return hover_ || fields_.isDragging; }
    WorkspaceStagePreviewWindowFolderGrid* folderGrid() const { return grid_; }
    WorkspaceStageProfileContextMenu* contextMenu() const { return menu_; }
    // The material behind the glass, on the plate, taking no pointer events.
    MaterialView::NSMaterialView* material() const { return material_; }
    // The glass plate over the material, under the cell and the tiles.
    QWidget* glass() const { return glass_; }
    // The material's settings: a clear, lightly desaturated blur with corners of the plate.
    static MaterialView::MaterialView materialSettings();
    // Where the highlight, the material and the glass sit: the card's whole rectangle.
    QRectF plateRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Fields fields_;
    bool hover_ = false;
    bool pressed_ = false;
    std::optional<QPointF> slotPress_;
    QPointer<QWidget> filteredSlot_;
    QPointer<WorkspaceStagePreviewWindowFolderGrid> grid_;
    QPointer<WorkspaceStageProfileContextMenu> menu_;
    QPointer<MaterialView::NSMaterialView> material_;
    QPointer<QWidget> glass_;
};

} // namespace Workspace
