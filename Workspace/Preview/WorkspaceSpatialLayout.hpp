#pragma once

#include "Workspace/Store/AXWindowSnapshot.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Workspace {

// Whether a rectangle may be drawn or hit in the window preview: finite everywhere, positive size, finite area.
bool isValidPreviewFrame(const CGRect& frame);

// One recorded window, or one group of coinciding windows, as the preview places it.
struct WorkspaceSpatialItem {
    Foundation::UUID id;
    CGRect frame{};
    std::string displayIdentifier;

    // The window's logical frame when valid, else its frame; none when neither is usable.
    static std::optional<WorkspaceSpatialItem> make(const AXWindowSnapshot& window);

    friend bool operator==(const WorkspaceSpatialItem&, const WorkspaceSpatialItem&) = default;
};

// Windows recorded on one rectangle (the tabs of one window), drawn as one tile.
struct WorkspaceSpatialWindowGroup {
    // The uuid of the group's first member.
    Foundation::UUID id;
    std::vector<AXWindowSnapshot> windows;

    // A window joins the first group each of whose members lies within 1 point of it on every edge, on the same
    // display; otherwise it opens a group of its own.
    static std::vector<WorkspaceSpatialWindowGroup> makeGroups(const std::vector<AXWindowSnapshot>& windows);
    // The union of the members' rectangles on the first member's display; none when there is no valid union.
    std::optional<WorkspaceSpatialItem> spatialItem() const;

    friend bool operator==(const WorkspaceSpatialWindowGroup&, const WorkspaceSpatialWindowGroup&) = default;
};

// The items of a group list, in group order, groups without an item left out.
std::vector<WorkspaceSpatialItem> spatialItems(const std::vector<WorkspaceSpatialWindowGroup>& groups);
// The visible size of the only window's display when there is exactly one window.
std::optional<CGSize> singleWindowVisibleSize(const std::vector<AXWindowSnapshot>& windows);

// Items as fractions of a common source rectangle, ready to be projected into any canvas.
struct WorkspaceSpatialLayout {
    struct Projection {
        std::unordered_map<Foundation::UUID, CGRect> frames;
        CGRect bounds = CGRectZero;
    };

    std::vector<WorkspaceSpatialItem> items;
    std::optional<CGSize> singleWindowVisibleSize;
    CGRect sourceBounds = CGRectNull;
    // By item identifier; of items sharing an identifier the first wins.
    std::unordered_map<Foundation::UUID, CGRect> normalizedFrames;

    // A lone window whose size is 20 % or more off its display's visible size is placed inside that visible
    // area instead of being stretched over the whole preview.
    static WorkspaceSpatialLayout make(std::vector<WorkspaceSpatialItem> items,
                                       std::optional<CGSize> singleWindowVisibleSize);
    // Of the same items and visible size as this layout.
    bool isBuiltFrom(const std::vector<WorkspaceSpatialItem>& items, const std::optional<CGSize>& visibleSize) const;

    Projection frames(const CGRect& target) const;
};

} // namespace Workspace
