#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Utils/Images/CGImagePNGFileError.hpp"

namespace Utils {

// The first image of a PNG file. A file of another format fails with `unsupportedType`, whatever its name says.
// Throws CGImagePNGFileError.
CGImageRef readPNG(const Foundation::URL& url);

// Writes the image as a PNG file (atomically). Throws CGImagePNGFileError.
void writePNG(const CGImageRef& image, const Foundation::URL& url);

} // namespace Utils
