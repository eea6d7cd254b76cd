/*
 * Turns a drag's running translation into a clamped scroll origin, measured from the origin stored
 * at the first horizontal update, so end() must run before the next drag.
 */
#include "SFSymbols/Picker/CategoryFilterDragScrolling.hpp"

#include <algorithm>
#include <cmath>

namespace SFSymbols {

std::optional<CGPoint> CategoryFilterDragScrolling::update(CGSize translation, CGPoint clipOrigin, double documentWidth,
                                                           double clipWidth) {
    if (!(std::abs(translation.width) > std::abs(translation.height))) {
        return std::nullopt;
    }
    CGPoint start = dragStartOrigin.value_or(clipOrigin);
    dragStartOrigin = start;
    double maxX = std::max(documentWidth - clipWidth, 0.0);
    // From a start x of 50, a translation of -30 gives 80 and one of +70 gives 0; content narrower
    // than the clip has maxX 0 and stays put.
    double x = std::min(std::max(start.x - translation.width, 0.0), maxX);
    return CGPoint{x, start.y};
}

} // namespace SFSymbols
