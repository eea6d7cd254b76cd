#pragma once

#include "Platform/CoreGraphics/Types/CGAffineTransform.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/ImageIO/CGImageSource.hpp"

#include <cstddef>
#include <optional>

namespace Utils {

// How one frame is reduced: the upright target size, its scale and the decoder's subsample factor.
struct DownsamplingPlan {
    double scale = 1;
    std::size_t width = 1;
    std::size_t height = 1;
    int subsampleFactor = 1;

    friend bool operator==(const DownsamplingPlan&, const DownsamplingPlan&) = default;
};

// For a frame of `pixelWidth` × `pixelHeight` stored pixels with an orientation (5 to 8 turn it a quarter), the
// upright size that fits into `maximum` without enlarging (each side at least 1), and the largest subsample factor
// of 8, 4 and 2 that does not decode below that size. The sizes must be positive and finite.
DownsamplingPlan downsamplingPlan(double pixelWidth, double pixelHeight, std::int64_t orientation, CGSize maximum);

// The transform of the unit square that turns stored pixels upright for an orientation (the identity for 1 and
// any value outside 2 to 8).
CGAffineTransform orientationTransform(std::int64_t orientation);

// A small upright thumbnail of frame `index`, at most `maximum` in size and never enlarged, decoded at a reduced
// size where the format allows and not kept by the source. 8-bit premultiplied BGRA (bitmap info 0x2002) in
// Display P3 for a wide-gamut frame, sRGB otherwise. Null for an index outside the frames, a maximum side that
// is not a finite positive number, missing or unusable pixel sizes, or a frame that cannot be decoded.
CGImageRef downsampledImage(const CGImageSourceRef& source, std::ptrdiff_t index, CGSize maximum);

} // namespace Utils
