#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"

namespace Utils {

// The mask of a feathered blur, `width` × `height` points at `scale`: opaque white inside the rectangle inset by
// `featherWidth` with corners of `cornerRadius` (at most half the inset rectangle's sides, at least 0), falling by
// smoothstep to clear at the border; the outermost pixel ring is clear. Drawn without antialiasing, every fill and
// clip snapped to whole pixels, so its pixels are exact. Null when the pixel size does not fit or no bitmap can
// be made.
CGImageRef makeFeatheredMaskImage(double width, double height, double scale, double featherWidth, double cornerRadius);

} // namespace Utils
