/*
 * Fits by the smallest of three scales: the width's, the height's and 1, which rules out
 * enlarging.
 */
#include "CoreSupport/Images/CGSize+AspectFit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CoreSupport {

namespace {

double clampedMaximum(double value) {
    // Tested before finiteness, so negative infinity counts as 0, not as unlimited.
    if (value < 0) {
        return 0;
    }
    if (!std::isfinite(value)) {
        return std::numeric_limits<double>::max();
    }
    return value;
}

} // namespace

CGSize aspectFitWithinSource(CGSize maximum, CGSize source) {
    // The negated comparisons also catch not-a-number.
    if (!(source.width > 0) || !(source.height > 0)) {
        return CGSizeZero;
    }
    double scale = std::min({clampedMaximum(maximum.width) / source.width,
                             clampedMaximum(maximum.height) / source.height, 1.0});
    if (!std::isfinite(scale) || !(scale > 0)) {
        return CGSizeZero;
    }
    // 1024 × 2 into 256 × 256 scales by 0.25; the height of 0.5 floors to 0 and is raised to 1.
    return CGSize{std::max(1.0, std::floor(scale * source.width)), std::max(1.0, std::floor(scale * source.height))};
}

double aspectRatio(CGSize size) {
    return size.height == 0 ? 0 : size.width / size.height;
}

bool hasSameAspectRatio(CGSize a, CGSize b, double tolerance) {
    return std::abs(aspectRatio(a) - aspectRatio(b)) <= tolerance;
}

} // namespace CoreSupport
