#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <optional>

namespace SFSymbols {

// Scrolling the category strip by dragging it: the row follows the pointer one to one, stops hard at both ends,
// keeps its vertical position, and moves only while the drag is mostly horizontal. A press that moves less than
// `minimumDistance` points is a click on the item beneath it.
struct CategoryFilterDragScrolling {
    static constexpr double minimumDistance = 5;

    // The clip view's origin at the first horizontal update of the drag under way.
    std::optional<CGPoint> dragStartOrigin;

    // One update with the translation since the press: the point to scroll the clip view to, or nothing.
    std::optional<CGPoint> update(CGSize translation, CGPoint clipOrigin, double documentWidth, double clipWidth);
    // The drag ended or was cancelled.
    void end() { dragStartOrigin.reset(); }
};

} // namespace SFSymbols
