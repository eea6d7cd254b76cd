#pragma once

#include "Workspace/Preview/WorkspaceSpatialLayout.hpp"

#include <optional>
#include <unordered_map>
#include <vector>

namespace Workspace {

// The overview grid: one tile per window group, all at one scale, in centred rows in reading order. Main thread
// only: `arrange` keeps the last arrangement, keyed by the exact rectangle, as the canvas asks on every pass.
class WorkspaceWindowOverviewLayout {
public:
    struct Slot {
        Foundation::UUID groupID;
        // Between 0.65 and 2.4.
        CGFloat aspectRatio = 1;
        // In unit terms; a tile is `naturalSize` times the arrangement's scale.
        CGSize naturalSize{};
        // The group's centre in the desktop, both coordinates 0…1.
        CGPoint center{};
    };

    struct Arrangement {
        std::unordered_map<Foundation::UUID, CGRect> frames;
        CGRect contentBounds{};
        int rowCount = 0;
        CGFloat scale = 0;
    };

    struct RowPacking {
        // Slot positions, row by row.
        std::vector<std::vector<std::size_t>> rows;
        // By slot position.
        std::vector<CGSize> tileSizes;
        // +inf when no splitting into rows fits the width.
        CGFloat totalHeight = 0;
    };

    explicit WorkspaceWindowOverviewLayout(const std::vector<WorkspaceSpatialWindowGroup>& groups);

    const std::vector<Slot>& slots() const { return slots_; }
    // The cached arrangement is returned as is (same object) for the same rectangle.
    const Arrangement& arrange(const CGRect& bounds);

    RowPacking packRows(CGFloat scale, CGFloat availableWidth, CGFloat spacing) const;

private:
    std::vector<Slot> slots_;
    std::optional<CGRect> cachedBounds_;
    std::optional<Arrangement> cachedArrangement_;
    Arrangement uncached_;
};

} // namespace Workspace
