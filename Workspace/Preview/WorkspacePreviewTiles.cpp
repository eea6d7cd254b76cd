/*
 * Works out the sizes, texts and clickable areas of the preview's tiles from plain values, without
 * drawing. The canvas pass takes group frames from the model's overview or spatial layout, aligns
 * them to pixels and builds one tile for each group that has windows and a frame. Each tile then
 * adds its anchors, using the group metrics when it holds several windows. Hit targets are derived
 * last, by clipping those anchors against the frames and bounds the same pass recorded. Window
 * occurrence numbers tie anchors to recorded frames, so both must be counted in the same order.
 */
#include "Workspace/Preview/WorkspacePreviewTiles.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Utils/Geometry/CGRect+Geometry.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

// The thresholds are independent of one another. A tile of 100 by 120 is compact because 100 is
// below 105, yet its badges are not compact and do show; its icon side is 24, without padding.
WorkspaceSpatialWindowTileMetrics WorkspaceSpatialWindowTileMetrics::make(CGSize size) {
    WorkspaceSpatialWindowTileMetrics metrics;
    metrics.size = size;
    metrics.compact = size.width < 105 || size.height < 95;
    metrics.badgeCompact = size.width < 65 || size.height < 95;
    const CGFloat preferredIcon = metrics.compact ? 24 : 32;
    // The icon never exceeds the tile, and the outer maximum keeps a negative size from giving a
    // negative side.
    metrics.iconSide = std::max<CGFloat>(0, std::min({preferredIcon, size.width, size.height}));
    metrics.iconPadding = metrics.compact ? 0 : 2;
    metrics.nameFontSize = metrics.compact ? 10 : 11;
    metrics.nameIsMedium = !metrics.compact;
    metrics.showsBadges = size.width > badgeMinimumWidth;
    return metrics;
}

namespace WorkspacePreviewTileText {

std::optional<std::string> presentationText(const AXWindowSnapshot& window) {
    using WorkspaceResourceBundle::localizedString;
    // The order decides: full screen hides the other states, and the combined state must be tested
    // before either single one.
    if (window.isFullScreen) {
        return localizedString("Full Screen");
    }
    if (window.isMinimized && window.appHidden) {
        return localizedString("Minimized · Hidden");
    }
    if (window.isMinimized) {
        return localizedString("Minimized");
    }
    if (window.appHidden) {
        return localizedString("Hidden");
    }
    return std::nullopt;
}

std::string applicationName(const AXWindowSnapshot& window) {
    return window.appInfo.localizedName.empty() ? window.bundleIdentifier() : window.appInfo.localizedName;
}

std::string argumentsText(const AXWindowSnapshot& window) {
    if (!window.openArgs.enableArg) {
        return {};
    }
    std::string text;
    for (const auto& argument : window.openArgs.argumentList()) {
        if (argument.empty()) {
            continue;
        }
        // The separator depends on text already written, so skipped arguments leave no blank
        // lines: "a", "", "b" gives two lines.
        if (!text.empty()) {
            text += '\n';
        }
        text += argument;
    }
    return text;
}

std::string templateBadgeText(const std::optional<std::string>& templateName) {
    return templateName ? *templateName : WorkspaceResourceBundle::localizedString("Custom");
}

} // namespace WorkspacePreviewTileText

// Picks a column count that keeps cells roughly square, then derives rows, cells, icons and tabs
// from it. Four windows in 216 by 140 leave a grid of 200 by 100; the root of 200 * 4 / 100 is
// about 2.83, so there are 3 columns and 2 rows. Cells are about 62.7 by 47, hence compact with an
// icon of 24, and each tab is 54 wide.
WorkspaceSpatialWindowGroupTileMetrics WorkspaceSpatialWindowGroupTileMetrics::make(CGSize size,
                                                                                     std::size_t windowCount) {
    WorkspaceSpatialWindowGroupTileMetrics metrics;
    metrics.size = size;
    metrics.windowCount = windowCount;
    metrics.showsGrid = size.height >= 72 && size.width >= 48;
    // Without a grid the tabs take the whole tile height. The grid values are still computed, and
    // their floor of 1 keeps the divisions below defined.
    metrics.headerHeight = metrics.showsGrid ? headerHeightWithGrid : size.height;
    metrics.gridWidth = std::max<CGFloat>(1, size.width - 2 * gridInset);
    metrics.gridHeight = std::max<CGFloat>(1, size.height - 2 * gridInset - metrics.headerHeight);
    const auto n = static_cast<CGFloat>(windowCount);
    if (windowCount > 0) {
        const CGFloat columns =
            std::min(n, std::ceil(std::sqrt(metrics.gridWidth * n / metrics.gridHeight)));
        // Converting a non-finite or out-of-range value to an integer is undefined, so such a
        // column count becomes 1. With no windows the default of 1 also stands, which keeps the
        // row division valid.
        metrics.columns = columns >= 1 && std::isfinite(columns) ? static_cast<std::size_t>(columns) : 1;
    }
    metrics.rows = std::max<std::size_t>(1, (windowCount + metrics.columns - 1) / metrics.columns);
    const auto c = static_cast<CGFloat>(metrics.columns);
    const auto r = static_cast<CGFloat>(metrics.rows);
    metrics.cellWidth = std::max<CGFloat>(1, (metrics.gridWidth - gridGap * (c - 1)) / c);
    metrics.cellHeight = std::max<CGFloat>(1, (metrics.gridHeight - gridGap * (r - 1)) / r);
    metrics.compactCards = metrics.cellWidth < 65 || metrics.cellHeight < 65;
    const CGFloat icon = metrics.compactCards ? std::min(metrics.cellWidth - 8, metrics.cellHeight - 8)
                                              : std::min(metrics.cellWidth - 8, metrics.cellHeight - 28);
    metrics.cardIconSide = std::clamp<CGFloat>(icon, 1, metrics.compactCards ? 24 : 32);
    metrics.tabWidth = std::max<CGFloat>(0, size.width) / std::max<CGFloat>(1, n);
    metrics.tabIconSide = std::max<CGFloat>(1, std::min({CGFloat(14), metrics.tabWidth - 6, metrics.headerHeight - 6}));
    return metrics;
}

// Cells fill row by row: with 3 columns, index 4 lies in column 1 of row 1. The header height is
// added because the cards start below the tabs.
CGRect WorkspaceSpatialWindowGroupTileMetrics::cardFrame(std::size_t index) const {
    const auto column = static_cast<CGFloat>(index % columns);
    const auto row = static_cast<CGFloat>(index / columns);
    return CGRectMake(gridInset + (cellWidth + gridGap) * column,
                      headerHeight + gridInset + (cellHeight + gridGap) * row, cellWidth, cellHeight);
}

CGRect WorkspaceSpatialWindowGroupTileMetrics::tabFrame(std::size_t index) const {
    return CGRectMake(tabWidth * static_cast<CGFloat>(index), 0, tabWidth, headerHeight);
}

// Limiting the shoulder to a quarter of the width leaves at least half of it between the two
// shoulders. For 20 by 24 with a shoulder of 8, the shoulder becomes 5 and the radius is min(6, 5,
// 12) = 5.
WorkspaceTabShapeMetrics WorkspaceTabShapeMetrics::make(CGSize size, CGFloat shoulder) {
    WorkspaceTabShapeMetrics metrics;
    metrics.shoulder = std::min(shoulder, size.width / 4);
    const CGFloat middle = (size.width - 2 * metrics.shoulder) / 2;
    metrics.cornerRadius = std::max<CGFloat>(0, std::min({CGFloat(6), middle, size.height / 2}));
    return metrics;
}

namespace {

// A group's tile: the window tile's one piece, or the group tile's cards (when shown) and tabs.
void appendPreviewTileAnchors(const WorkspaceWindowPreviewCanvasGeometry::Tile& tile,
                              std::vector<WorkspaceWindowPreviewAnchor>& anchors) {
    const auto& windows = tile.group.windows;
    if (windows.size() == 1) {
        anchors.push_back({windows.front().uuid, tile.frame, true, tile.firstOccurrence});
        return;
    }
    const auto metrics = WorkspaceSpatialWindowGroupTileMetrics::make(tile.frame.size, windows.size());
    const auto placed = [&](CGRect piece) {
        return CGRectOffset(piece, tile.frame.origin.x, tile.frame.origin.y);
    };
    // With a grid each window reports two anchors, a card and a tab, under the same occurrence
    // number. Only the card supports hover.
    if (metrics.showsGrid) {
        for (std::size_t index = 0; index < windows.size(); ++index) {
            anchors.push_back({windows[index].uuid, placed(metrics.cardFrame(index)), true,
                               tile.firstOccurrence + index});
        }
    }
    for (std::size_t index = 0; index < windows.size(); ++index) {
        anchors.push_back({windows[index].uuid, placed(metrics.tabFrame(index)), false, tile.firstOccurrence + index});
    }
}

} // namespace

WorkspaceWindowPreviewCanvasGeometry
WorkspaceWindowPreviewCanvasGeometry::make(WorkspaceWindowPreviewInteractionViewModel& model, CGSize canvasSize,
                                           CGFloat scale, CGPoint origin) {
    WorkspaceWindowPreviewCanvasGeometry geometry;
    geometry.area = Utils::pixelAligned(
        CGRectMake(canvasInset, canvasInset, canvasSize.width - 2 * canvasInset, canvasSize.height - 2 * canvasInset),
        scale, origin);
    std::unordered_map<Foundation::UUID, CGRect> groupFrames;
    const auto& overview = model.overviewLayout();
    if (model.mode() == WorkspaceWindowPreviewInteractionViewModel::Mode::overview && overview) {
        const auto& arrangement = overview->arrange(geometry.area);
        groupFrames = arrangement.frames;
        geometry.bounds = arrangement.contentBounds;
    } else {
        auto projection = model.spatialLayout().frames(geometry.area);
        groupFrames = std::move(projection.frames);
        geometry.bounds = projection.bounds;
    }

    std::size_t occurrence = 0;
    for (const auto& group : model.groups()) {
        // Counted before the skip below, so windows of groups without a frame still use up
        // numbers. If a first group of two has no frame, the next group starts at 2.
        const auto first = occurrence;
        occurrence += group.windows.size();
        const auto found = groupFrames.find(group.id);
        if (group.windows.empty() || found == groupFrames.end()) {
            continue;
        }
        Tile tile{group, Utils::pixelAligned(found->second, scale, origin), 0, first};
        for (std::size_t index = 0; index < group.windows.size(); ++index) {
            const auto& window = group.windows[index];
            // The tile rises as high as its topmost window, and never below the initial 0.
            tile.zIndex = std::max(tile.zIndex, model.zIndex(window.uuid));
            // Repeated uuids: the first window keeps the map entry.
            geometry.windowFrames.try_emplace(window.uuid, tile.frame, first + index);
        }
        appendPreviewTileAnchors(tile, geometry.anchors);
        geometry.tiles.push_back(tile);
    }
    return geometry;
}

std::vector<WorkspaceWindowPreviewTarget> WorkspaceWindowPreviewCanvasGeometry::targets() const {
    std::vector<WorkspaceWindowPreviewTarget> targets;
    for (const auto& anchor : anchors) {
        const auto found = windowFrames.find(anchor.windowID);
        // A later window with a repeated uuid is drawn but takes no hits.
        if (found == windowFrames.end() || found->second.second != anchor.occurrence) {
            continue;
        }
        // Pieces can reach past their tile, since cell sizes have a floor of 1. Rectangles that do
        // not overlap intersect to the null rectangle, which the validity check rejects.
        const auto rect = CGRectIntersection(CGRectIntersection(anchor.bounds, found->second.first), bounds);
        if (isValidPreviewFrame(rect)) {
            targets.push_back({anchor.windowID, rect, anchor.supportsHover});
        }
    }
    return targets;
}

} // namespace Workspace
