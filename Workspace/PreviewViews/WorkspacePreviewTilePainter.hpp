#pragma once

#include "Workspace/Preview/WorkspacePreviewTiles.hpp"

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string>
#include <unordered_map>

class QPainter;

namespace Workspace {

// The preview's fixed colours per scheme.
struct WorkspacePreviewColors {
    QColor canvas;
    QColor canvasBorder;
    QColor tile;
    QColor base;
    QColor accent;
    // The faint tint of a hovered piece.
    QColor quaternary;
    QColor shadow;

    static WorkspacePreviewColors of(SwiftUI::ColorScheme scheme);
};

// How far a window's selected and hovered looks have come (0 without, 1 with), while they change.
struct WorkspacePreviewEmphasis {
    double selected = 0;
    double hovered = 0;
};

// What a tile needs besides its windows: the model's selection and hover, how far their looks have come, and the
// template names by window.
struct WorkspacePreviewTileContext {
    SwiftUI::ColorScheme colorScheme = SwiftUI::ColorScheme::light;
    std::optional<Foundation::UUID> selectedWindowID;
    std::optional<Foundation::UUID> hoveredWindowID;
    bool showTemplate = false;
    const std::unordered_map<Foundation::UUID, std::optional<std::string>>* templateNames = nullptr;
    // Windows without an entry show their looks in full.
    const std::unordered_map<Foundation::UUID, WorkspacePreviewEmphasis>* emphasis = nullptr;

    bool isSelected(const AXWindowSnapshot& window) const { return selectedWindowID == window.uuid; }
    bool isHovered(const AXWindowSnapshot& window) const { return hoveredWindowID == window.uuid; }
    WorkspacePreviewEmphasis emphasisOf(const AXWindowSnapshot& window) const;
    std::optional<std::string> templateName(const AXWindowSnapshot& window) const;
};

// A tab with rounded top corners whose sides flare outward into the baseline.
QPainterPath workspaceTabShapePath(const QRectF& rect, CGFloat shoulder);

// Tiles take no input: they only draw, into `rect` of the painter's space.
void paintWorkspaceSpatialWindowTile(QPainter& painter, const QRectF& rect, const AXWindowSnapshot& window,
                                     const WorkspacePreviewTileContext& context);
void paintWorkspaceSpatialWindowGroupTile(QPainter& painter, const QRectF& rect,
                                          const std::vector<AXWindowSnapshot>& windows,
                                          const WorkspacePreviewTileContext& context);

} // namespace Workspace
