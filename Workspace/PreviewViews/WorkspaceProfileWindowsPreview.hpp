#pragma once

#include "Workspace/Preview/WorkspacePreviewTiles.hpp"
#include "Workspace/PreviewViews/WorkspacePreviewTilePainter.hpp"

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPushButton;

namespace Workspace {

// The miniature of one recorded desktop: the window groups as tiles. Tiles only draw; the canvas alone takes the
// pointer and hit-tests the pieces the tiles report, through the shared interaction model. A change of mode,
// selection or hover moves the tiles to their new frames on `tileSpring`, and the selected and hovered looks come
// and go on it; a new window list or canvas size places them at once.
class WorkspaceWindowPreviewCanvas final : public QWidget {
public:
    static constexpr SwiftUI::Spring tileSpring{0.2, 1.0, 0};

    WorkspaceWindowPreviewCanvas(std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model, bool showTemplate,
                                 QWidget* parent = nullptr);
    ~WorkspaceWindowPreviewCanvas() override;

    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    // The last layout pass.
    const WorkspaceWindowPreviewCanvasGeometry& geometry() const { return geometry_; }
    // Lays the tiles out again and hands the model the new targets when they changed.
    void relayout();
    // Where a group's tile is drawn now (on its way to its frame while it moves); none for a group without a tile.
    std::optional<CGRect> shownTileFrame(const Foundation::UUID& groupID) const;
    // How far a window's selected and hovered looks have come now.
    WorkspacePreviewEmphasis shownEmphasis(const Foundation::UUID& windowID) const;
    bool isMoving() const { return ticker_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A tile on its way from one frame to another.
    struct TileMotion {
        CGRect from{};
        CGRect to{};
        SwiftUI::MotionValue progress{1};
    };
    struct EmphasisMotion {
        SwiftUI::MotionValue selected;
        SwiftUI::MotionValue hovered;
    };

    void refreshTemplateNames();
    void moveTiles(bool animated);
    void updateEmphasis(bool animated);
    bool anyMotion(double now) const;

    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model_;
    bool showTemplate_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    WorkspaceWindowPreviewCanvasGeometry geometry_;
    std::vector<WorkspaceWindowPreviewTarget> reportedTargets_;
    // Looked up once per regrouping: a template lookup reads files.
    std::unordered_map<Foundation::UUID, std::optional<std::string>> templateNames_;
    std::vector<WorkspaceSpatialWindowGroup> namedGroups_;
    // What the last layout pass showed: a later pass animates only what mode, selection and hover changed.
    struct Shown {
        WorkspaceWindowPreviewInteractionViewModel::Mode mode;
        std::optional<Foundation::UUID> selected;
        std::optional<Foundation::UUID> hovered;
        std::vector<WorkspaceSpatialWindowGroup> groups;
        QSize size;
    };
    std::optional<Shown> shown_;
    std::unordered_map<Foundation::UUID, TileMotion> tileMotions_;
    std::unordered_map<Foundation::UUID, EmphasisMotion> emphasisMotions_;
    std::unordered_map<Foundation::UUID, WorkspacePreviewEmphasis> emphasis_;
    SwiftUI::MotionTicker ticker_;
};

// The preview with its "Layout" / "Overview" switch above the canvas. The host owns the model and hands over
// the desktop's windows whenever they change.
class WorkspaceProfileWindowsPreview final : public QWidget {
public:
    static constexpr int switchWidth = 148;
    static constexpr int switchSpacing = 8;

    WorkspaceProfileWindowsPreview(std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model,
                                   std::vector<AXWindowSnapshot> windows, bool showTemplate = true,
                                   bool isLive = false, QWidget* parent = nullptr);

    void setWindows(std::vector<AXWindowSnapshot> windows);
    const std::vector<AXWindowSnapshot>& windows() const { return windows_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);
    bool isLive() const { return isLive_; }

    WorkspaceWindowPreviewCanvas& canvas() { return *canvas_; }
    QPushButton& layoutSegment() { return *layoutSegment_; }
    QPushButton& overviewSegment() { return *overviewSegment_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showModelMode();

    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model_;
    std::vector<AXWindowSnapshot> windows_;
    bool isLive_;
    WorkspaceWindowPreviewCanvas* canvas_ = nullptr;
    QPushButton* layoutSegment_ = nullptr;
    QPushButton* overviewSegment_ = nullptr;
};

} // namespace Workspace
