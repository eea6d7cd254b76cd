#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Utils/Images/RectCorner.hpp"

namespace Utils {

// A copy of the image (8-bit RGBA, alpha premultiplied, device RGB) whose chosen corners are rounded with
// `radius` pixels; everything outside the rounded outline is fully transparent. With no corners chosen the copy is
// not clipped. Null when no bitmap of the image's size can be made.
CGImageRef roundingCorners(const CGImageRef& image, RectCorner corners, double radius);

} // namespace Utils
