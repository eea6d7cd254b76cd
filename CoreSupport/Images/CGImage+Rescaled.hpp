#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"

namespace CoreSupport {

// The image at exactly `width` × `height` pixels (each truncated towards zero) in the canonical format: 8 bits
// per component, 32 bits per pixel, alpha premultiplied first, 32-bit little-endian (bitmap info 0x2002), in
// Display P3 when the image is wide-gamut and in sRGB otherwise. An image already in that format and space that
// is no larger than the target comes back itself, never enlarged. Null when a size is not finite, not below 2^63
// or truncates below 1, or when the pixels cannot be made.
CGImageRef rescaled(const CGImageRef& image, double width, double height);

} // namespace CoreSupport
