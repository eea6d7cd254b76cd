/*
 * Groups windows that occupy the same place and converts their frames into fractions of a common
 * source rectangle, which can then be projected onto a target of another size. Windows become
 * items with a valid frame, groups become items holding the union of their members, and the layout
 * normalises those items once. Projection only reads the stored fractions, so one layout can serve
 * several target sizes. Every stage passes its rectangles through the same validity check, so the
 * division by the source size never meets zero.
 */
#include "Workspace/Preview/WorkspaceSpatialLayout.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

// Edges are compared instead of origin and size, because small differences can add up. Spans 0 to
// 100 and 1 to 102 differ by 1 in both start and width, but their far edges are 2 apart, so they
// do not match.
bool spatialEdgesWithinOnePoint(const CGRect& a, const CGRect& b) {
    return std::abs(CGRectGetMinX(a) - CGRectGetMinX(b)) <= 1 && std::abs(CGRectGetMinY(a) - CGRectGetMinY(b)) <= 1 &&
           std::abs(CGRectGetMaxX(a) - CGRectGetMaxX(b)) <= 1 && std::abs(CGRectGetMaxY(a) - CGRectGetMaxY(b)) <= 1;
}

// A missing item matches nothing, not even another missing one, so windows without a usable frame
// each stay in a group of their own.
bool spatialMembersCoincide(const std::optional<WorkspaceSpatialItem>& member,
                            const std::optional<WorkspaceSpatialItem>& window) {
    return member && window && member->displayIdentifier == window->displayIdentifier &&
           spatialEdgesWithinOnePoint(member->frame, window->frame);
}

// The source must have a non-zero size, which the caller checks. A frame at (100, 50) of 200 by
// 100 in a source of 400 by 200 at the origin becomes (0.25, 0.25, 0.5, 0.5).
CGRect normalizedSpatialFrame(const CGRect& frame, const CGRect& source) {
    return CGRectMake((frame.origin.x - source.origin.x) / source.size.width,
                      (frame.origin.y - source.origin.y) / source.size.height, frame.size.width / source.size.width,
                      frame.size.height / source.size.height);
}

} // namespace

bool isValidPreviewFrame(const CGRect& frame) {
    const auto x = frame.origin.x, y = frame.origin.y, width = frame.size.width, height = frame.size.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return false;
    }
    if (!(width > 0) || !(height > 0)) {
        return false;
    }
    // Finite parts can still overflow when added, and the area can overflow or, for two tiny
    // sides, round to zero. Later unions and divisions rely on none of this happening.
    if (!std::isfinite(x + width) || !std::isfinite(y + height)) {
        return false;
    }
    const auto area = width * height;
    return area > 0 && std::isfinite(area);
}

// The logical frame wins when it is valid; an invalid one falls back to the window's own frame
// instead of discarding the window.
std::optional<WorkspaceSpatialItem> WorkspaceSpatialItem::make(const AXWindowSnapshot& window) {
    CGRect chosen = window.frame;
    if (window.logicalFrame && isValidPreviewFrame(*window.logicalFrame)) {
        chosen = *window.logicalFrame;
    }
    if (!isValidPreviewFrame(chosen)) {
        return std::nullopt;
    }
    return WorkspaceSpatialItem{window.uuid, chosen, window.display.displayIdentifier};
}

std::vector<WorkspaceSpatialWindowGroup>
WorkspaceSpatialWindowGroup::makeGroups(const std::vector<AXWindowSnapshot>& windows) {
    std::vector<WorkspaceSpatialWindowGroup> groups;
    // Each member's item, computed once, parallel to `groups`.
    std::vector<std::vector<std::optional<WorkspaceSpatialItem>>> memberItems;
    for (const auto& window : windows) {
        auto item = WorkspaceSpatialItem::make(window);
        bool joined = false;
        for (std::size_t index = 0; index < groups.size() && !joined; ++index) {
            const auto& members = memberItems[index];
            // A window must match every member, as closeness does not carry over. With equal sizes
            // and left edges at 0, 1 and 2, the first two join, while the third is 2 away from the
            // first and starts a new group. The first group that fits is taken, so the input order
            // matters.
            if (std::all_of(members.begin(), members.end(),
                            [&](const auto& member) { return spatialMembersCoincide(member, item); })) {
                groups[index].windows.push_back(window);
                memberItems[index].push_back(item);
                joined = true;
            }
        }
        if (!joined) {
            // The first window's uuid becomes the group's id, so reordering the windows can change
            // it.
            groups.push_back(WorkspaceSpatialWindowGroup{window.uuid, {window}});
            memberItems.push_back({item});
        }
    }
    return groups;
}

// Members without a valid frame are left out of the union, but the display is still taken from the
// first window, whether or not that one contributed.
std::optional<WorkspaceSpatialItem> WorkspaceSpatialWindowGroup::spatialItem() const {
    if (windows.empty()) {
        return std::nullopt;
    }
    std::optional<CGRect> united;
    for (const auto& window : windows) {
        if (auto item = WorkspaceSpatialItem::make(window)) {
            united = united ? CGRectUnion(*united, item->frame) : item->frame;
        }
    }
    if (!united || !isValidPreviewFrame(*united)) {
        return std::nullopt;
    }
    return WorkspaceSpatialItem{id, *united, windows.front().display.displayIdentifier};
}

// Groups without an item are dropped, so positions here need not match those in the input; use the
// id instead.
std::vector<WorkspaceSpatialItem> spatialItems(const std::vector<WorkspaceSpatialWindowGroup>& groups) {
    std::vector<WorkspaceSpatialItem> items;
    items.reserve(groups.size());
    for (const auto& group : groups) {
        if (auto item = group.spatialItem()) {
            items.push_back(std::move(*item));
        }
    }
    return items;
}

std::optional<CGSize> singleWindowVisibleSize(const std::vector<AXWindowSnapshot>& windows) {
    if (windows.size() != 1) {
        return std::nullopt;
    }
    return windows.front().display.visibleFrame->size;
}

WorkspaceSpatialLayout WorkspaceSpatialLayout::make(std::vector<WorkspaceSpatialItem> items,
                                                    std::optional<CGSize> singleWindowVisibleSize) {
    WorkspaceSpatialLayout layout;
    std::vector<CGRect> frames;
    frames.reserve(items.size());
    for (const auto& item : items) {
        frames.push_back(item.frame);
    }
    bool placedInVisibleArea = false;
    // A lone window measured against its own bounds would fill the whole target. That is kept when
    // it is close to the visible size, but a difference of at least a fifth in either direction
    // places it within the visible area. With 1000 by 800 visible, 900 by 700 fills the target,
    // while 500 by 700 takes half the width.
    if (items.size() == 1 && singleWindowVisibleSize) {
        const auto visibleWidth = singleWindowVisibleSize->width, visibleHeight = singleWindowVisibleSize->height;
        const auto& frame = frames.front();
        if (isValidPreviewFrame(CGRectMake(0, 0, visibleWidth, visibleHeight)) &&
            (std::abs(frame.size.width - visibleWidth) >= 0.2 * visibleWidth ||
             std::abs(frame.size.height - visibleHeight) >= 0.2 * visibleHeight)) {
            // The size is cut first so that the upper limit for the position cannot be negative. A
            // width of 500 at x 700 within 1000 moves to x 500.
            const auto width = std::min(frame.size.width, visibleWidth);
            const auto height = std::min(frame.size.height, visibleHeight);
            const auto x = std::min(std::max(frame.origin.x, CGFloat(0)), visibleWidth - width);
            const auto y = std::min(std::max(frame.origin.y, CGFloat(0)), visibleHeight - height);
            frames.front() = CGRectMake(x, y, width, height);
            layout.sourceBounds = CGRectMake(0, 0, visibleWidth, visibleHeight);
            placedInVisibleArea = true;
        }
    }
    if (!placedInVisibleArea) {
        // The null rectangle leaves a union unchanged, whereas a zero rectangle would pull the
        // origin into the bounds. With no items it stays null, fails the check below and leaves no
        // normalised frames.
        layout.sourceBounds = CGRectNull;
        for (const auto& frame : frames) {
            layout.sourceBounds = CGRectUnion(layout.sourceBounds, frame);
        }
    }
    if (isValidPreviewFrame(layout.sourceBounds)) {
        for (std::size_t index = 0; index < items.size(); ++index) {
            // When an id repeats, the first frame is kept.
            layout.normalizedFrames.try_emplace(items[index].id,
                                                normalizedSpatialFrame(frames[index], layout.sourceBounds));
        }
    }
    // Moved only now, as the loop above still reads the ids. The items keep their input frames,
    // not the adjusted one, so isBuiltFrom can compare them with fresh input.
    layout.items = std::move(items);
    layout.singleWindowVisibleSize = singleWindowVisibleSize;
    return layout;
}

bool WorkspaceSpatialLayout::isBuiltFrom(const std::vector<WorkspaceSpatialItem>& otherItems,
                                         const std::optional<CGSize>& visibleSize) const {
    if (items != otherItems || singleWindowVisibleSize.has_value() != visibleSize.has_value()) {
        return false;
    }
    return !visibleSize || (singleWindowVisibleSize->width == visibleSize->width &&
                            singleWindowVisibleSize->height == visibleSize->height);
}

// Each axis is scaled on its own, so proportions change when the target's shape differs from the
// source's. The fractions (0.25, 0.25, 0.5, 0.5) in a target at (4, 4) of 400 by 200 give (104,
// 54) with 200 by 100. An invalid target or source yields no frames.
WorkspaceSpatialLayout::Projection WorkspaceSpatialLayout::frames(const CGRect& target) const {
    Projection projection;
    if (!isValidPreviewFrame(target) || !isValidPreviewFrame(sourceBounds)) {
        return projection;
    }
    for (const auto& [id, normalized] : normalizedFrames) {
        auto frame = CGRectMake(target.origin.x + normalized.origin.x * target.size.width,
                                target.origin.y + normalized.origin.y * target.size.height,
                                normalized.size.width * target.size.width, normalized.size.height * target.size.height);
        if (isValidPreviewFrame(frame)) {
            projection.frames.emplace(id, frame);
        }
    }
    projection.bounds = target;
    return projection;
}

} // namespace Workspace
