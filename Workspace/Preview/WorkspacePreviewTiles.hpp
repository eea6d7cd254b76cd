#pragma once

#include "Workspace/Preview/WorkspaceWindowPreviewInteractionViewModel.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The sizes and texts of the preview's tiles and where their clickable pieces lie, apart from drawing them.
namespace Workspace {

// The tile of a window that shares its rectangle with no other.
struct WorkspaceSpatialWindowTileMetrics {
    // Badges appear only on tiles wider than this.
    static constexpr CGFloat badgeMinimumWidth = 50;

    CGSize size{};
    bool compact = false;
    bool badgeCompact = false;
    CGFloat iconSide = 0;
    // Around the icon, on every side.
    CGFloat iconPadding = 0;
    CGFloat nameFontSize = 11;
    bool nameIsMedium = true;
    bool showsBadges = false;

    static WorkspaceSpatialWindowTileMetrics make(CGSize size);
};

// Texts a tile shows for a window.
namespace WorkspacePreviewTileText {
// The state badge's text ("Full Screen", "Minimized · Hidden", "Minimized", "Hidden"), localised; none for an
// ordinary visible window.
std::optional<std::string> presentationText(const AXWindowSnapshot& window);
// The application's name, else its bundle identifier.
std::string applicationName(const AXWindowSnapshot& window);
// The non-empty open arguments, one a line, when the window is reopened with arguments.
std::string argumentsText(const AXWindowSnapshot& window);
// The template badge's text: the applicable template's name, else the localised "Custom".
std::string templateBadgeText(const std::optional<std::string>& templateName);
} // namespace WorkspacePreviewTileText

// The tile of two or more windows sharing one rectangle: a strip of tabs over a grid of cards.
struct WorkspaceSpatialWindowGroupTileMetrics {
    static constexpr CGFloat gridGap = 6;
    static constexpr CGFloat gridInset = 8;
    static constexpr CGFloat headerHeightWithGrid = 24;
    static constexpr CGFloat tabShoulder = 8;

    CGSize size{};
    std::size_t windowCount = 0;
    bool showsGrid = false;
    CGFloat headerHeight = 0;
    CGFloat gridWidth = 1;
    CGFloat gridHeight = 1;
    std::size_t columns = 1;
    std::size_t rows = 1;
    CGFloat cellWidth = 1;
    CGFloat cellHeight = 1;
    bool compactCards = false;
    CGFloat cardIconSide = 1;
    CGFloat tabWidth = 0;
    CGFloat tabIconSide = 1;

    static WorkspaceSpatialWindowGroupTileMetrics make(CGSize size, std::size_t windowCount);
    // In tile coordinates (origin top left).
    CGRect cardFrame(std::size_t index) const;
    CGRect tabFrame(std::size_t index) const;
    // A card shows its template badge only when hovered or selected and wider than the badges' minimum.
    bool cardBadgeCompact() const { return cellHeight < 95 || cellWidth < 65; }
};

// The outward flare and the top corner radius of a tab shape drawn in a rectangle of this size.
struct WorkspaceTabShapeMetrics {
    CGFloat shoulder = 0;
    CGFloat cornerRadius = 0;
    static WorkspaceTabShapeMetrics make(CGSize size, CGFloat shoulder);
};

// One clickable piece a tile reports: a whole window tile, a group tile's card or tab. `occurrence` counts the
// windows of all groups in order, so that a later window with the same uuid can be told apart.
struct WorkspaceWindowPreviewAnchor {
    Foundation::UUID windowID;
    CGRect bounds{};
    bool supportsHover = true;
    std::size_t occurrence = 0;
};

// One layout pass of the preview canvas.
struct WorkspaceWindowPreviewCanvasGeometry {
    // A group's tile, in canvas coordinates.
    struct Tile {
        // A copy: the model may regroup before the canvas draws again.
        WorkspaceSpatialWindowGroup group;
        CGRect frame{};
        double zIndex = 0;
        // Of the group's first window among all windows.
        std::size_t firstOccurrence = 0;
    };

    static constexpr CGFloat canvasInset = 4;

    CGRect area{};
    // Nothing is drawn or hit outside it.
    CGRect bounds{};
    // In the model's group order.
    std::vector<Tile> tiles;
    // By window uuid: the tile frame of the first window with that uuid, and which occurrence that was.
    std::unordered_map<Foundation::UUID, std::pair<CGRect, std::size_t>> windowFrames;
    // Every tile's pieces, in drawing order.
    std::vector<WorkspaceWindowPreviewAnchor> anchors;

    // `scale` is the screen's backing scale; `origin` is where the canvas starts in its window.
    static WorkspaceWindowPreviewCanvasGeometry make(WorkspaceWindowPreviewInteractionViewModel& model,
                                                     CGSize canvasSize, CGFloat scale, CGPoint origin);
    // Each anchor clipped to its window's tile and the bounds; pieces of unknown or repeated windows and empty
    // results yield nothing.
    std::vector<WorkspaceWindowPreviewTarget> targets() const;
};

} // namespace Workspace
