#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

namespace CoreSupport {

// The whole-pixel size that fits `source` into `maximum` without enlarging it, keeping its aspect ratio (each side
// at least 1). 0 × 0 for a source side that is not positive. A negative maximum side counts as 0; an infinite or
// not-a-number one does not limit its side.
CGSize aspectFitWithinSource(CGSize maximum, CGSize source);

// Width divided by height; 0 when the height is 0.
double aspectRatio(CGSize size);
// Whether the two aspect ratios differ by at most `tolerance`.
bool hasSameAspectRatio(CGSize a, CGSize b, double tolerance);

} // namespace CoreSupport
