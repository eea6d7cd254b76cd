#pragma once

#include "Platform/AppKit/NSImage.hpp"

#include <memory>

namespace CoreSupport {

// The image redrawn with high-quality interpolation into a new bitmap of `size` × `scale` pixels (each truncated
// towards zero), whose image is as large in points as in pixels. The image itself when the pixel counts are not
// finite, are outside the signed 64-bit range, or no bitmap of that size can be made.
std::shared_ptr<NSImage> resized(const std::shared_ptr<NSImage>& image, NSSize size, CGFloat scale);

} // namespace CoreSupport
