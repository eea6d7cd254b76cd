#pragma once

#include "Platform/ImageIO/CGImageSource.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The image a file shows first: 0 for a file of one image, the primary image of a HEIF file.
std::size_t CGImageSourceGetPrimaryImageIndex(const CGImageSourceRef& source);
// The text of one XMP tag ("prefix:name", the prefix as the file writes it) of an image; nothing when the image has
// no such tag. Only HEIF images carry tags that are looked up this way.
std::optional<std::string> CGImageSourceCopyMetadataValueAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                 std::string_view tagPath);
