#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ImageIOSupport {

// The orientation (1 to 8) a JPEG file's EXIF data states; nothing when it states none or the data is damaged.
std::optional<int> jpegOrientation(std::string_view file);

// The JPEG file with EXIF data that states `orientation` (1 to 8), placed after the file's JFIF header.
// Unchanged when the orientation is out of range or the bytes do not start like a JPEG file.
std::string withJPEGOrientation(std::string_view file, int orientation);

} // namespace ImageIOSupport
