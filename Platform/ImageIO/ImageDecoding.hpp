#pragma once

// Inside the platform layer only: image files are read and written with QtGui's codecs.

#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"

#include <QColorSpace>

namespace ImageIOSupport {

// Display P3 for a profile with its primaries; sRGB for any other or none.
CGColorSpaceRef colorSpaceOf(const QColorSpace& space);
// The profile written for a colour space: Display P3's, or sRGB's for any other.
QColorSpace qColorSpace(const CGColorSpaceRef& space);

} // namespace ImageIOSupport
