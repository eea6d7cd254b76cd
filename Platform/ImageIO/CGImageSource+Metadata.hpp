#pragma once

#include "Platform/ImageIO/CGImageSource.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The image a file shows first. The formats read here hold one image, so it is image 0.
std::size_t CGImageSourceGetPrimaryImageIndex(const CGImageSourceRef& source);
// The text of one metadata tag ("prefix:name") of an image; nothing when the image has no such tag. The formats
// read here carry no tags that are looked up this way.
std::optional<std::string> CGImageSourceCopyMetadataValueAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                 std::string_view tagPath);
