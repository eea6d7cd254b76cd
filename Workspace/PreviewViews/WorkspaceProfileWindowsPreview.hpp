#pragma once

#include "Workspace/Preview/WorkspacePreviewTiles.hpp"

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
// pointer and hit-tests the pieces the tiles report, through the shared interaction model.
class WorkspaceWindowPreviewCanvas final : public QWidget {
public:
    WorkspaceWindowPreviewCanvas(std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model, bool showTemplate,
                                 QWidget* parent = nullptr);
    ~WorkspaceWindowPreviewCanvas() override;

    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    // The last layout pass.
    const WorkspaceWindowPreviewCanvasGeometry& geometry() const { return geometry_; }
    // Lays the tiles out again and hands the model the new targets when they changed.
    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshTemplateNames();

    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model_;
    bool showTemplate_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    WorkspaceWindowPreviewCanvasGeometry geometry_;
    std::vector<WorkspaceWindowPreviewTarget> reportedTargets_;
    // Looked up once per regrouping: a template lookup reads files.
    std::unordered_map<Foundation::UUID, std::optional<std::string>> templateNames_;
    std::vector<WorkspaceSpatialWindowGroup> namedGroups_;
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
