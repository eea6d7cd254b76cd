/*
 * Sizes a centred frame from the area's shorter side, then enlarges it by one common factor so
 * that its proportions survive.
 */
#include "WindowTools/Geometry/SingleWindowFrameDefaults.hpp"

#include <algorithm>

namespace WindowTools::SingleWindowFrameDefaults {

CGRect defaultFrame(const CGRect& area, CGFloat minimumWidth, CGFloat minimumHeight) {
    auto rect = CGRectStandardize(area);
    // The negated tests also catch NaN and keep zero out of the divisions below.
    if (!(rect.size.width > 0) || !(rect.size.height > 0)) {
        return rect;
    }
    CGFloat width;
    CGFloat height;
    if (rect.size.width > rect.size.height) {
        height = screenFraction * rect.size.height;
        width = aspectRatio * height;
    } else if (rect.size.height > rect.size.width) {
        width = screenFraction * rect.size.width;
        height = aspectRatio * width;
    } else {
        width = height = screenFraction * rect.size.width;
    }
    CGFloat growth = std::max({CGFloat(1), std::max(minimumWidth, CGFloat(0)) / width,
                               std::max(minimumHeight, CGFloat(0)) / height});
    // An area of 1600 by 1000 starts at 937.5 by 750; a minimum width of 1200 asks for 1.28, below
    // the limit of 1.33 set by the height, giving 1200 by 960.
    CGFloat scale = std::min({rect.size.height / height, rect.size.width / width, growth});
    width *= scale;
    height *= scale;
    return CGRectMake(CGRectGetMidX(rect) - width / 2, CGRectGetMidY(rect) - height / 2, width, height);
}

} // namespace WindowTools::SingleWindowFrameDefaults
