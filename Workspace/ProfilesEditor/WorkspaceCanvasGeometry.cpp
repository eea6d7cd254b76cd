#include "Workspace/ProfilesEditor/WorkspaceCanvasDragSupport.hpp"

#include <cmath>
#include <limits>

namespace Workspace {

const CGRect* WorkspaceCanvasGeometry::frame(const WorkspaceCanvasFrameID& frameID) const {
    auto found = frames.find(frameID);
    return found == frames.end() ? nullptr : &found->second;
}

std::optional<WorkspaceCanvasDropTarget>
WorkspaceCanvasGeometry::dropTarget(CGPoint point, const std::vector<TargetDisplay>& displays,
                                    const WorkspaceCanvasDrag* drag) const {
    if (const auto* pool = frame(WorkspaceCanvasFrameID::pool()); pool && CGRectContainsPoint(*pool, point)) {
        std::vector<std::pair<Foundation::UUID, CGRect>> tiles;
        if (drag) {
            for (const auto& id : drag->poolBindingIDs()) {
                if (const auto* tile = frame(WorkspaceCanvasFrameID::layout(id))) {
                    tiles.emplace_back(id, *tile);
                }
            }
        }
        return WorkspaceCanvasDropTarget::pool(
            poolInsertionID(tiles, drag ? std::optional(drag->bindingID()) : std::nullopt, point));
    }
    for (const auto& display : displays) {
        const auto* row = frame(WorkspaceCanvasFrameID::display(display.display.displayIdentifier));
        if (!row || !CGRectContainsPoint(*row, point)) {
            continue;
        }
        for (const auto& desktop : display.desktops) {
            const auto* card = frame(WorkspaceCanvasFrameID::desktop(desktop.id));
            if (card && CGRectContainsPoint(*card, point) &&
                (!drag || desktop.isFullScreen == drag->isFullScreenBinding())) {
                return WorkspaceCanvasDropTarget::desktop(desktop.id);
            }
        }
    }
    return std::nullopt;
}

std::optional<Foundation::UUID>
WorkspaceCanvasGeometry::poolInsertionID(const std::vector<std::pair<Foundation::UUID, CGRect>>& tiles,
                                         const std::optional<Foundation::UUID>& excluding, CGPoint point) {
    if (tiles.empty()) {
        return std::nullopt;
    }
    // The row nearest to the pointer; the dragged tile counts here, as its row is where the pointer may be.
    CGFloat referenceMidY = CGRectGetMidY(tiles.front().second);
    CGFloat nearest = std::numeric_limits<CGFloat>::infinity();
    for (const auto& [id, tile] : tiles) {
        CGFloat distance = std::abs(CGRectGetMidY(tile) - point.y);
        if (distance < nearest) {
            nearest = distance;
            referenceMidY = CGRectGetMidY(tile);
        }
    }
    for (const auto& [id, tile] : tiles) {
        if (excluding && id == *excluding) {
            continue;
        }
        CGFloat midY = CGRectGetMidY(tile);
        bool laterRow = midY > referenceMidY + 1;
        bool sameRowAfter = std::abs(midY - referenceMidY) <= 1 && CGRectGetMidX(tile) > point.x;
        if (laterRow || sameRowAfter) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace Workspace
